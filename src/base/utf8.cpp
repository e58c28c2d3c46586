/*
 * Checks, repairs and converts UTF-8 with ICU's macros. to_valid_utf8 and printable_name share
 * for_each_char, which hands each character's byte range and code point to a callback and reports
 * an ill-formed run as one U+FFFD, so both rebuild the text from the original bytes except where
 * they substitute. utf8_from_utf16 works on its own, one UTF-16 code point at a time.
 */
#include "base/utf8.hpp"

#include <fmt/format.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace sorvantel {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr UChar32 LAST_C0 = 0x1F;
constexpr UChar32 DELETE = 0x7F;
constexpr UChar32 LAST_C1 = 0x9F;

bool is_control(UChar32 c) { return c <= LAST_C0 || (c >= DELETE && c <= LAST_C1); }

// Calls `take(begin, end, c)` for each character; an ill-formed run is one
// character U+FFFD.
template <class Take>
void for_each_char(std::string_view text, Take take) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length;) {
        const std::size_t begin = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        take(begin, i, c);
    }
}

}  // namespace

// The ICU macro indexes with int32_t, so a text longer than that can count is reported invalid;
// U8_NEXT sets c negative on an ill-formed sequence.
bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // A real U+FFFD and a replaced run both come out as U+FFFD.
    for_each_char(text, [&](std::size_t begin, std::size_t end, UChar32 c) {
        if (c == 0xFFFD) out += REPLACEMENT;
        else out.append(text.substr(begin, end - begin));
    });
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length;) {
        UChar32 c = 0;
        U16_NEXT_OR_FFFD(text.data(), i, length, c);
        // c is a scalar value here, with any unpaired surrogate already made U+FFFD, and the
        // buffer holds the longest UTF-8 form of one code point.
        char bytes[U8_MAX_LENGTH];
        std::size_t used = 0;
        U8_APPEND_UNSAFE(bytes, used, c);
        out.append(bytes, used);
    }
    return out;
}

std::string printable_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for_each_char(name, [&](std::size_t begin, std::size_t end, UChar32 c) {
        if (c == 0xFFFD) out += REPLACEMENT;
        else if (c <= DELETE && is_control(c)) out += fmt::format("\\x{:02X}", c);
        else if (is_control(c)) out += fmt::format("\\u{{{:X}}}", c);
        else out.append(name.substr(begin, end - begin));
    });
    return out;
}

}  // namespace sorvantel
