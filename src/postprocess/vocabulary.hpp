#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvantel {

// A spelling is applied once it has been dictated this many times.
inline constexpr std::uint32_t LEARNED_MIN_COUNT = 3;

// The user's dictionary and the spellings learned from dictation. Shared
// behind one mutex; every function below expects its caller to hold it.
struct Vocabulary {
    // Spoken form (trimmed, lower-cased) -> written form (trimmed).
    std::unordered_map<std::string, std::string> custom;
    // Lower-cased word core -> each counted spelling, exactly as dictated -> count.
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint32_t>> learned;
    // vocabulary.json existed but could not be read when this was loaded; the
    // next save first moves it aside as vocabulary.json.unreadable instead of
    // overwriting it. Not part of the file.
    bool unreadable_file_pending = false;
};

// Counts the spellings of `text` worth learning: words with an upper-case
// letter after the first, words without lower-case letters, and capitalised
// words that do not start a sentence. Counts stop at their maximum.
void learn_spellings(Vocabulary& vocabulary, std::string_view text);

// Corrects each piece of `text` between single spaces with correct_word;
// every space stays where it was.
std::string apply_vocabulary(const Vocabulary& vocabulary, std::string_view text);

// The word with its core (first to last alphanumeric character) replaced by
// the dictionary's written form, or else by the most counted learned spelling
// once it has reached LEARNED_MIN_COUNT. Of equally counted spellings the
// first in byte order wins.
std::string correct_word(const Vocabulary& vocabulary, std::string_view word);

// Adds or replaces a dictionary entry, then saves vocabulary.json.
void set_custom_word(Vocabulary& vocabulary, std::string_view spoken, std::string_view written);

// Removes a dictionary entry if present, then saves vocabulary.json anyway.
void remove_custom_word(Vocabulary& vocabulary, std::string_view spoken);

// Copies of all dictionary entries, in no particular order.
std::vector<std::pair<std::string, std::string>> dictionary_pairs(const Vocabulary& vocabulary);

}  // namespace sorvantel
