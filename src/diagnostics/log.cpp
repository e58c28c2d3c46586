#include "diagnostics/log.hpp"

#include <span>
#include <string>

#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/utf8.hpp"

namespace sorvantel {

void log_line(std::string_view line) {
    // The line and its end in one write where the system allows, so that the
    // lines of several threads do not interleave.
    // Texts from models, files and servers may hold any bytes; the log is text.
    std::string out = to_valid_utf8(line);
    out += '\n';
    (void)write_all(STDERR_FILENO, std::as_bytes(std::span(out)));  // nowhere else to report a broken log
}

}  // namespace sorvantel
