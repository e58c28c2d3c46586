#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvantel::platform::win32 {

// A menu item's text for the Win32 menu, which reads "&" as the mark of the
// next letter's access key: each "&" is doubled to show as itself.
std::wstring menu_item_text(std::string_view text);

// A tooltip for a field of `max_units` UTF-16 units: a longer text is cut
// before the character that does not fit, never between the two halves of a
// surrogate pair.
std::wstring tooltip_text(std::string_view text, std::size_t max_units);

}  // namespace sorvantel::platform::win32
