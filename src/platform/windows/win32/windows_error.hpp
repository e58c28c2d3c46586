#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace sorvantel::platform::win32 {

// The text of the calling thread's last Win32 error (GetLastError()).
std::string last_error_text();

// The system's message for an HRESULT (or `description`, for codes the system
// has no message for), one space, and the HRESULT as "(0x" and eight
// upper-case hexadecimal digits ")".
std::string hresult_text(HRESULT result, std::string_view description = {});

}  // namespace sorvantel::platform::win32
