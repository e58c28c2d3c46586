#pragma once

#include <string>
#include <system_error>

namespace sorvantel {

// The text of an operating-system error: its message and its code,
// "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int error_number);

}  // namespace sorvantel
