/*
 * The POSIX forms of the OS calls: a stdio open whose "e" mode flag asks for close-on-exec, errno,
 * and the system category's message for a code.
 */
#include "os.hpp"

#include <cerrno>
#include <system_error>

namespace kestrune {

File open_for_reading(const std::filesystem::path& path) { return File(std::fopen(path.c_str(), "rbe")); }

int last_os_error() { return errno; }

std::string os_error_message(int error_number) { return std::system_category().message(error_number); }

}  // namespace kestrune
