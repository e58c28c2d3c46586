#pragma once

#include <string>
#include <string_view>

namespace sorvantel::platform::gtk {

// The longest menu text shown whole, in characters: a longer status would
// make the tray menu as wide as the screen. The window shows the whole text.
inline constexpr long MENU_LABEL_MAX_CHARS = 60;

// A menu item's text as a label with mnemonics: the tray menu goes out over
// the dbusmenu protocol, which reads "_" as a mnemonic mark, so each
// underscore is doubled to stay one. A text longer than MENU_LABEL_MAX_CHARS
// keeps its first characters and ends with "…"; bytes that are not UTF-8 are
// replaced.
std::string menu_label(std::string_view text);

}  // namespace sorvantel::platform::gtk
