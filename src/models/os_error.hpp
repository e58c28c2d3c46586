#pragma once

#include <string>
#include <system_error>

#include <fmt/format.h>

namespace sorvantel {

// The text of an operating-system error: its message and its code.
inline std::string os_error_text(const std::error_code& ec) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace sorvantel
