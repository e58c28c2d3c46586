/*
 * Turns the thread's last Win32 error and HRESULT codes into readable text through the shared OS
 * error helpers.
 */
#include "platform/windows/win32/windows_error.hpp"

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace sorvantel::platform::win32 {

std::string last_error_text() { return os_error_text(static_cast<int>(::GetLastError())); }

std::string hresult_text(HRESULT result, std::string_view description) {
    // A non-empty description always replaces the system message; the code then follows as eight
    // hex digits.
    const std::string message = description.empty() ? os_error_message(static_cast<int>(result)) : std::string(description);
    return fmt::format("{} (0x{:08X})", message, static_cast<unsigned long>(result));
}

}  // namespace sorvantel::platform::win32
