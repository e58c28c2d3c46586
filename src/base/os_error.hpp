#pragma once

#include <string>
#include <system_error>

namespace sorvantel {

// The text of an operating-system error: its message and its code,
// "No such file or directory (os error 2)".
// On Windows the codes are the system's own (GetLastError()).
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int error_number);

// The system's message for an error code, worded as the system words it
// (os_error_posix.cpp, os_error_windows.cpp).
std::string os_error_message(int error_number);

}  // namespace sorvantel
