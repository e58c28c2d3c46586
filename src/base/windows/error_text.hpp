#pragma once

// The texts of the system's errors, worded as the system words them.

#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

namespace sorvantel::windows {

// The system's message for a Win32 error code (or an HRESULT) without its
// closing line break; "Unknown error N" for a code it has no message for.
std::string error_message(int code);

// A Win32 error code as the program reports it: the message and the code,
// "Access is denied. (os error 5)".
std::string error_text(int code);

// The text of the calling thread's last Win32 error (GetLastError()).
std::string last_error_text();

// The system's message for an HRESULT (or `description`, for codes the system
// has no message for), one space, and the HRESULT as "(0x" and eight
// upper-case hexadecimal digits ")".
std::string hresult_text(HRESULT result, std::string_view description = {});

// The HRESULT of an error code from GetLastError: a code above 0 becomes its
// low 16 bits in the Win32 facility (5 gives 0x80070005); 0 stays 0.
std::int32_t hresult_from_win32(std::uint32_t error);

// The HRESULT of the calling thread's GetLastError.
std::int32_t last_error_hresult();

// An HRESULT as the keyboard hook reports it: the system's message and the
// code, "Access is denied. (0x80070005)"; the code alone, "0x80070005", when
// the system has no message for it, and for 0.
std::string windows_error_text(std::int32_t hresult);

}  // namespace sorvantel::windows
