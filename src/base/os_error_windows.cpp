#include "base/os_error.hpp"

#include "base/windows/error_text.hpp"

namespace sorvantel {

std::string os_error_message(int error_number) { return windows::error_message(error_number); }

}  // namespace sorvantel
