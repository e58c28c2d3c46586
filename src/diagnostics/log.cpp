#include "diagnostics/log.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace sorvantel {

void log_line(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out += '\n';
    std::string_view rest = out;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere else to report a broken log
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace sorvantel
