/*
 * Removes hesitation words: the text is split on white space, each word is matched after trimming
 * punctuation and lowering, and the rest are rejoined and cleared of comma runs.
 */
#include "postprocess/filler_words.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/unicode_text.hpp"
#include "postprocess/word_core.hpp"

namespace sorvantel {
namespace {

constexpr std::array<std::string_view, 6> FILLER_WORDS = {"um", "uh", "erm", "uhm", "mhm", "hmm"};
constexpr std::array<std::string_view, 3> COMMA_PATTERNS = {", ,", ",,", " ,"};

bool is_filler(std::string_view word) {
    const std::string core = text::to_lower(trim_non_alphanumeric(word));
    return std::find(FILLER_WORDS.begin(), FILLER_WORDS.end(), core) != FILLER_WORDS.end();
}

}  // namespace

std::string collapse_commas(std::string_view text, std::string_view pattern) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // An empty pattern stops the loop at once, since it would match at every position, and the
    // text is copied whole.
    for (std::size_t at; !pattern.empty() && (at = text.find(pattern, pos)) != std::string_view::npos;
         pos = at + pattern.size()) {
        out.append(text.substr(pos, at - pos));
        out += ',';
    }
    out.append(text.substr(pos));
    return out;
}

std::string drop_fillers(std::string_view text) {
    std::vector<std::string> kept;
    for (std::string_view word : text::split_white_space(text)) {
        if (!is_filler(word)) {
            kept.emplace_back(word);
            continue;
        }
        // "We should go um." keeps its full stop.
        if (ends_sentence(word) && !kept.empty() && !ends_sentence(kept.back())) kept.back() += '.';
    }
    std::string joined;
    joined.reserve(text.size());
    for (const std::string& word : kept) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Each pattern runs on the previous result: "a , , b" becomes "a , b" after the first and "a,
    // b" after the third.
    for (std::string_view pattern : COMMA_PATTERNS) joined = collapse_commas(joined, pattern);
    return joined;
}

}  // namespace sorvantel
