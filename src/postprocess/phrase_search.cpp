#include "postprocess/phrase_search.hpp"

#include <string>
#include <vector>

#include "base/unicode_text.hpp"

namespace sorvantel {

std::optional<TextRange> find_ignoring_case(std::string_view text, std::string_view phrase) {
    // Each character is lowered on its own. The only context-dependent mapping
    // of the root locale (the final sigma) gives no ASCII, so matches of the
    // ASCII phrases are those of the whole lowered text.
    std::string lowered;
    std::vector<text::Utf8Char> origin;  // for each byte of `lowered`, the character it came from
    lowered.reserve(text.size());
    origin.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const text::Utf8Char ch = text::decode_char(text, pos);
        const std::string_view bytes = text.substr(ch.begin, ch.end - ch.begin);
        const std::size_t before = lowered.size();
        if (ch.code >= U'A' && ch.code <= U'Z') lowered += static_cast<char>(ch.code - U'A' + U'a');
        else if (ch.code < 0x80) lowered += static_cast<char>(ch.code);
        else lowered += text::to_lower(bytes);
        origin.insert(origin.end(), lowered.size() - before, ch);
        pos = ch.end;
    }
    const std::size_t at = lowered.find(phrase);
    if (at == std::string::npos || phrase.empty()) return std::nullopt;
    return TextRange{origin[at].begin, origin[at + phrase.size() - 1].end};
}

}  // namespace sorvantel
