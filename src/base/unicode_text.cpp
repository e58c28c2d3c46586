/*
 * Classifies, case-maps, trims and splits UTF-8 text one code point at a time, using ICU's
 * character properties and case mapping. Every scan walks the text through decode_char, which
 * moves past one well-formed character or one ill-formed run read as U+FFFD, so each step advances
 * at least one byte and no input stops a scan. The case functions answer plain ASCII themselves
 * and otherwise call ICU with the root locale, handing back the input when ICU reports an error.
 * No state is kept between calls.
 */
#include "base/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.hpp"

namespace sorvantel::text {
namespace {

// The root locale: case mappings must not follow the user's language (a
// Turkish default locale would turn "I" into a dotless "ı").
constexpr const char* ROOT_LOCALE = "";

constexpr bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// Requires pos < text.size(); the ICU macro moves i past the character, so end > begin. For "é"
// (two bytes) at 0 the result is {0, 2, U+00E9}; a lone continuation byte gives {pos, pos + 1,
// U+FFFD}.
Utf8Char decode_char(std::string_view text, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = pos;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    return {pos, i, static_cast<char32_t>(c)};
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_letter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

// ASCII letters and digits are answered without ICU; above ASCII, '²' (U+00B2, category No)
// counts, while U+FFFD, a symbol, does not.
bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_upper_case(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

bool is_lower_case(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        // The Unicode mapping of every ASCII character is its ASCII lower case.
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // ICU copies ill-formed bytes through; make the text valid first.
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower(ROOT_LOCALE, 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                              sink, nullptr, status);
    // On an ICU error the lower-casing is skipped and the repaired text comes back as it is.
    if (U_FAILURE(status)) return valid;
    return out;
}

// A lone byte of 0x80 or above is not valid UTF-8, so it falls through and comes back unchanged;
// unlike to_lower, ill-formed input is not replaced with U+FFFD here.
std::string upper_case_char(std::string_view one_char) {
    if (one_char.size() == 1) {
        char c = one_char[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (static_cast<unsigned char>(c) < 0x80) return std::string(1, c);
    }
    if (!is_valid_utf8(one_char)) return std::string(one_char);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper(ROOT_LOCALE, 0,
                              icu::StringPiece(one_char.data(), static_cast<int32_t>(one_char.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(one_char);
    return out;
}

// keep ends at the end of the last non-white-space character, so "ab  " keeps 2 bytes, and an
// all-white or empty text gives an empty view into the same text.
std::string_view trim_end_white_space(std::string_view text) {
    std::size_t keep = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_char(text, pos);
        if (!is_white_space(ch.code)) keep = ch.end;
        pos = ch.end;
    }
    return text.substr(0, keep);
}

// Copies each character's own bytes, so an ill-formed run, decoded as U+FFFD, stays raw; a C1
// control is dropped only in its two-byte encoded form.
std::string drop_stray_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_char(text, pos);
        if (!is_stray_control(c.code)) out.append(text.substr(c.begin, c.end - c.begin));
        pos = c.end;
    }
    return out;
}

bool has_stray_control(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_char(text, pos);
        if (is_stray_control(c.code)) return true;
        pos = c.end;
    }
    return false;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Utf8Char ch = decode_char(text, start);
        if (!is_white_space(ch.code)) break;
        start = ch.end;
    }
    return trim_end_white_space(text.substr(start));
}

// The views point into text, which must outlive them; "  ab c" gives "ab" and "c", and an empty or
// all-white text gives no words.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_char(text, pos);
        const bool white = is_white_space(ch.code);
        if (white && in_word) words.push_back(text.substr(word_start, ch.begin - word_start));
        if (!white && !in_word) word_start = ch.begin;
        in_word = !white;
        pos = ch.end;
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

// Gives the same count as split_white_space(text).size() without building the list.
std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char ch = decode_char(text, pos);
        const bool white = is_white_space(ch.code);
        if (!white && !in_word) ++words;
        in_word = !white;
        pos = ch.end;
    }
    return words;
}

}  // namespace sorvantel::text
