/*
 * Word helpers that walk UTF-8 one decoded character at a time, so multi-byte letters are judged
 * as whole characters; they return views into the word or flags.
 */
#include "postprocess/word_core.hpp"

#include "base/unicode_text.hpp"

namespace sorvantel {

std::string_view trim_non_alphanumeric(std::string_view word) {
    std::size_t first = word.size();
    std::size_t last_end = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const text::Utf8Char ch = text::decode_char(word, pos);
        if (text::is_alphanumeric(ch.code)) {
            if (first == word.size()) first = ch.begin;
            last_end = ch.end;
        }
        pos = ch.end;
    }
    // With nothing alphanumeric, as in "--", the result is an empty view.
    if (first == word.size()) return word.substr(0, 0);
    // "(x2)," gives "x2".
    return word.substr(first, last_end - first);
}

bool has_no_inner_uppercase(std::string_view word) {
    if (word.empty()) return true;
    // Starts after all bytes of the first character, so "Élan" skips both bytes of "É".
    for (std::size_t pos = text::decode_char(word, 0).end; pos < word.size();) {
        const text::Utf8Char ch = text::decode_char(word, pos);
        if (text::is_upper_case(ch.code)) return false;
        pos = ch.end;
    }
    return true;
}

bool ends_sentence(std::string_view word) {
    // Sentence ends are ASCII, so the last byte tells.
    return !word.empty() && text::is_sentence_end(static_cast<unsigned char>(word.back()));
}

}  // namespace sorvantel
