#pragma once

#include <string_view>

namespace sorvantel {

// `text` without the Unicode White_Space characters at its start and end
// (line breaks and U+3000 included).
std::string_view trim_white_space(std::string_view text);

}  // namespace sorvantel
