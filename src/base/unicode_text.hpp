#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Character-level helpers over UTF-8 text. Every test uses the Unicode
// property of its name; bytes that are not well-formed UTF-8 count as one
// U+FFFD character each (a maximal ill-formed run), so nothing here fails.
namespace sorvantel::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// One character of a text: its bytes [begin, end) and its code point.
struct Utf8Char {
    std::size_t begin = 0;
    std::size_t end = 0;
    char32_t code = 0;
};

// The character starting at byte `pos` (pos < text.size()).
Utf8Char decode_char(std::string_view text, std::size_t pos);

bool is_white_space(char32_t c);
bool is_letter(char32_t c);        // Alphabetic
bool is_alphanumeric(char32_t c);  // Alphabetic, or general category Nd, Nl, No
bool is_upper_case(char32_t c);    // Uppercase
bool is_lower_case(char32_t c);    // Lowercase
constexpr bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// The full lower-case mapping of the whole text (root locale, so the result
// never depends on the user's language). Ill-formed bytes become U+FFFD.
std::string to_lower(std::string_view text);

// The full upper-case mapping of one character given as its bytes ("ß" gives
// "SS"); an ill-formed byte comes back unchanged.
std::string upper_case_char(std::string_view one_char);

// A C0 or C1 control character (DEL included) other than line feed and tab:
// pasted into a terminal, it can act there instead of being text (an escape
// sequence, a carriage return that runs the line so far).
constexpr bool is_stray_control(char32_t c) {
    return (c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

// The text without its stray control characters; everything else, ill-formed
// bytes included, stays as it is.
std::string drop_stray_controls(std::string_view text);
bool has_stray_control(std::string_view text);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);

// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view text);
std::size_t count_words(std::string_view text);

}  // namespace sorvantel::text
