#include "base/os_error.hpp"

#include <fmt/format.h>

namespace sorvantel {

std::string os_error_text(const std::error_code& ec) {
    const bool from_system = ec.category() == std::system_category();
    return fmt::format("{} (os error {})", from_system ? os_error_message(ec.value()) : ec.message(), ec.value());
}

std::string os_error_text(int error_number) {
    return os_error_text(std::error_code(error_number, std::system_category()));
}

}  // namespace sorvantel
