#include "base/os_error.hpp"

namespace sorvantel {

std::string os_error_message(int error_number) { return std::system_category().message(error_number); }

}  // namespace sorvantel
