#pragma once

#include <string>
#include <string_view>

namespace sorvantel {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every maximal ill-formed run replaced by U+FFFD; a valid text
// unchanged. Whatever goes to standard error or a status text goes through it.
std::string to_valid_utf8(std::string_view text);

// UTF-16 (a Windows command line, say) as UTF-8, every unpaired surrogate
// written as U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// A name from outside (an archive entry, a server's file name) as it may be
// shown on a terminal: valid UTF-8, with every control character (C0, DEL,
// C1) written as "\x1B" or "\u{9B}" so that it cannot move the cursor or
// change colours.
std::string printable_name(std::string_view name);

}  // namespace sorvantel
