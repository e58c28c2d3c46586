#pragma once

#include <string>
#include <string_view>

namespace sorvantel {

// Appends `text` as a JSON string: quotation mark, backslash and control
// characters below U+0020 escaped, everything else written as UTF-8 itself;
// ill-formed UTF-8 is written as U+FFFD instead of failing.
void append_json_string(std::string& out, std::string_view text);

}  // namespace sorvantel
