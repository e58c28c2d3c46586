#pragma once

#include <string>
#include <string_view>

namespace sorvantel {

// Drops hesitation words ("um", "uh", ...), joins the remaining words with
// single spaces and collapses the comma runs the dropped words leave.
std::string drop_fillers(std::string_view text);

// Replaces every non-overlapping occurrence of `pattern`, found left to right
// in one pass, by ",".
std::string collapse_commas(std::string_view text, std::string_view pattern);

}  // namespace sorvantel
