#pragma once

#include <optional>
#include <string_view>

namespace sorvantel {

// Bytes [begin, end) of a match in the searched text.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The first occurrence of the lower-case ASCII `phrase` in the lower-cased
// `text`, as a plain substring (no word boundaries), carried back to whole
// characters of `text`: a character stands for all the characters of its own
// lower-case form, so "İ" (two characters when lowered) or the Kelvin sign
// (three bytes lowering to "k") never shift the cut.
std::optional<TextRange> find_ignoring_case(std::string_view text, std::string_view phrase);

}  // namespace sorvantel
