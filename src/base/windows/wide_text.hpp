#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvantel::windows {

// UTF-8 to the UTF-16 of the Windows API; nothing when the text is not valid UTF-8.
std::optional<std::wstring> to_wide(std::string_view text);

// UTF-8 to UTF-16 for showing: each byte that is not UTF-8 becomes U+FFFD.
std::wstring to_wide_replacing(std::string_view text);

// UTF-16 from the Windows API to UTF-8; nothing when it holds a lone surrogate.
std::optional<std::string> to_utf8(std::wstring_view text);

// UTF-16 from outside (a page's text) to UTF-8, with U+FFFD for each lone surrogate.
std::string to_utf8_replacing(std::wstring_view text);

}  // namespace sorvantel::windows
