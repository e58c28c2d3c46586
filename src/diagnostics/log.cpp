#include "diagnostics/log.hpp"

#include <span>
#include <string>

#include <unistd.h>

#include "settings/file_descriptor.hpp"

namespace sorvantel {

void log_line(std::string_view line) {
    // The line and its end in one write where the system allows, so that the
    // lines of several threads do not interleave.
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out += '\n';
    (void)write_all(STDERR_FILENO, std::as_bytes(std::span(out)));  // nowhere else to report a broken log
}

}  // namespace sorvantel
