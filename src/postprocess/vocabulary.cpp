/*
 * Learns spellings from dictated text and applies them, with the user's dictionary, to later text.
 * learn_spellings walks the words separated by white space and tracks whether each word starts a
 * sentence. It counts each unusual-looking core in `learned`, under its lower-cased form.
 * correct_word looks a word's lower-cased core up first in `custom`, then in `learned`, and swaps
 * only the core, so surrounding punctuation stays. apply_vocabulary runs correct_word on each
 * space-separated piece, and each dictionary edit saves the whole vocabulary.
 */
#include "postprocess/vocabulary.hpp"

#include <limits>

#include "base/unicode_text.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "postprocess/word_core.hpp"

namespace sorvantel {
namespace {

// Shorter cores ("I", "a") are never learned; bytes, not characters, so a
// lone "É" (two bytes) still counts.
constexpr std::size_t MIN_LEARNED_CORE_BYTES = 2;

struct CoreTraits {
    bool has_letter = false;
    bool has_lower = false;
    bool inner_upper = false;
    bool first_upper = false;
};

// One pass over the decoded characters. "NASA" leaves has_lower false. "iPhone" sets inner_upper
// through has_no_inner_uppercase.
CoreTraits traits_of(std::string_view core) {
    CoreTraits traits;
    traits.inner_upper = !has_no_inner_uppercase(core);
    traits.first_upper = !core.empty() && text::is_upper_case(text::decode_char(core, 0).code);
    for (std::size_t pos = 0; pos < core.size();) {
        const text::Utf8Char ch = text::decode_char(core, pos);
        traits.has_letter = traits.has_letter || text::is_letter(ch.code);
        traits.has_lower = traits.has_lower || text::is_lower_case(ch.code);
        pos = ch.end;
    }
    return traits;
}

// The most counted spelling; the first in byte order among equals, so the
// choice does not depend on the map's order.
const std::pair<const std::string, std::uint32_t>* best_spelling(
    const std::unordered_map<std::string, std::uint32_t>& spellings) {
    const std::pair<const std::string, std::uint32_t>* best = nullptr;
    // Ties go to the smaller string: {"McKay":4, "MCKAY":4} picks "MCKAY", since 'C' sorts before
    // 'c'. Null comes back only for an empty map.
    for (const auto& entry : spellings)
        if (best == nullptr || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
            best = &entry;
    return best;
}

}  // namespace

void learn_spellings(Vocabulary& vocabulary, std::string_view text) {
    // The first word starts a sentence. After that, a word starts one only when the word before it
    // ended with ".", "!" or "?".
    bool sentence_start = true;
    for (std::string_view word : text::split_white_space(text)) {
        const bool starts_sentence = sentence_start;
        sentence_start = ends_sentence(word);

        const std::string_view core = trim_non_alphanumeric(word);
        if (core.size() < MIN_LEARNED_CORE_BYTES) continue;
        const CoreTraits traits = traits_of(core);
        if (!traits.has_letter) continue;
        // "Hello" after "said." is not counted, but "Hello" after "said" is. "NASA" (no lower
        // case) and "iPhone" (inner capital) are counted anywhere.
        const bool candidate = traits.inner_upper || !traits.has_lower || (traits.first_upper && !starts_sentence);
        if (!candidate) continue;

        // Both map levels are created on first sight, so a first dictation gives a count of 1.
        // "iPhone" and "IPHONE" compete under the key "iphone".
        std::uint32_t& count = vocabulary.learned[text::to_lower(core)][std::string(core)];
        if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    }
}

std::string correct_word(const Vocabulary& vocabulary, std::string_view word) {
    const std::string_view core = trim_non_alphanumeric(word);
    if (core.empty()) return std::string(word);
    // The core is a view into `word`, so its offset splits off the rest: "(iphone)," gives prefix
    // "(" and suffix "),".
    const std::size_t core_begin = static_cast<std::size_t>(core.data() - word.data());
    const std::string_view prefix = word.substr(0, core_begin);
    const std::string_view suffix = word.substr(core_begin + core.size());
    auto with_core = [&](std::string_view replacement) {
        std::string out;
        out.reserve(prefix.size() + replacement.size() + suffix.size());
        out.append(prefix).append(replacement).append(suffix);
        return out;
    };

    const std::string key = text::to_lower(core);
    // A dictionary entry wins over any learned count.
    if (auto custom = vocabulary.custom.find(key); custom != vocabulary.custom.end()) return with_core(custom->second);

    auto learned = vocabulary.learned.find(key);
    if (learned == vocabulary.learned.end()) return std::string(word);
    const auto* best = best_spelling(learned->second);
    // A core with an inner capital is never rewritten. With {"iPhone":3}, "iphone" becomes
    // "iPhone"; with a count of 2 it stays as dictated.
    if (best == nullptr || best->second < LEARNED_MIN_COUNT || !has_no_inner_uppercase(core) || best->first == core)
        return std::string(word);
    return with_core(best->first);
}

std::string apply_vocabulary(const Vocabulary& vocabulary, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        // Only single spaces split the text. Two spaces in a row yield an empty piece, which comes
        // back empty, and line feeds stay inside their piece.
        const std::size_t space = text.find(' ', start);
        const std::string_view piece = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
        out += correct_word(vocabulary, piece);
        if (space == std::string_view::npos) return out;
        out += ' ';
        start = space + 1;
    }
}

void set_custom_word(Vocabulary& vocabulary, std::string_view spoken, std::string_view written) {
    // The key is trimmed and lower-cased, so "  Foo " and "foo" replace one another.
    vocabulary.custom.insert_or_assign(text::to_lower(text::trim_white_space(spoken)),
                                       std::string(text::trim_white_space(written)));
    save_vocabulary(vocabulary);
}

void remove_custom_word(Vocabulary& vocabulary, std::string_view spoken) {
    vocabulary.custom.erase(text::to_lower(text::trim_white_space(spoken)));
    // The file is rewritten even when no entry was erased.
    save_vocabulary(vocabulary);
}

std::vector<std::pair<std::string, std::string>> dictionary_pairs(const Vocabulary& vocabulary) {
    return {vocabulary.custom.begin(), vocabulary.custom.end()};
}

}  // namespace sorvantel
