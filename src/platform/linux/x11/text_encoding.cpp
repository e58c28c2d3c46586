/*
 * Converts UTF-8 text to Latin-1. ASCII and two-byte sequences up to U+00FF are kept, and every
 * other character becomes one '?'. Each byte of a malformed or cut-off sequence also becomes its
 * own '?'.
 */
#include "platform/linux/x11/text_encoding.hpp"

namespace sorvantel::platform::x11 {

std::string utf8_to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // A continuation byte or an invalid lead byte gives length 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool complete = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; complete && k < length; ++k) {
            complete = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        if (!complete) {
            out += '?';
            ++i;
            continue;
        }
        if (length == 1) {
            out += static_cast<char>(lead);
        } else if (length == 2 && lead <= 0xC3 && lead >= 0xC2) {
            out += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

}  // namespace sorvantel::platform::x11
