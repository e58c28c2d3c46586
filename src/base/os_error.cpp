#include "base/os_error.hpp"

#include <fmt/format.h>

namespace sorvantel {

std::string os_error_text(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

std::string os_error_text(int error_number) {
    return os_error_text(std::error_code(error_number, std::system_category()));
}

}  // namespace sorvantel
