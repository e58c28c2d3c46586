/*
 * Checks that a byte string is well-formed UTF-8 by stepping through it with ICU's U8_NEXT, which
 * gives a negative code point for any bad sequence.
 */
#include "settings/utf8.hpp"

#include <unicode/utf8.h>

namespace sorvantel {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    // A text too long for int32_t is refused rather than checked only in part.
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace sorvantel
