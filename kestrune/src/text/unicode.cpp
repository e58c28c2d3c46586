/*
 * Walks UTF-8 text one code point at a time with ICU's macros, to validate it and to find where
 * leading or trailing White_Space ends. Trimming returns views into the input, so they live only
 * as long as the text they were taken from.
 */
#include "text/unicode.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrune::text {

namespace {

const std::uint8_t* bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::size_t skip_leading(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        std::int32_t next = i;
        UChar32 c = 0;
        U8_NEXT(bytes(text), next, length, c);
        // Bytes that are not valid UTF-8 decode to a negative `c` and end the skip, so trimming
        // stops at bad bytes rather than passing over them.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = next;
    }
    return static_cast<std::size_t>(i);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes(text), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_end_white_space(std::string_view text) {
    auto end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // U8_PREV steps back from `previous` to the start of the code point that ends there, so
        // `end` always lands on a code point boundary.
        U8_PREV(bytes(text), 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_white_space(std::string_view text) {
    return trim_end_white_space(text.substr(skip_leading(text)));
}

// Empty text skips nothing and returns 0, which equals its size, so it counts as white space only.
bool is_white_space_only(std::string_view text) { return skip_leading(text) == text.size(); }

}  // namespace kestrune::text
