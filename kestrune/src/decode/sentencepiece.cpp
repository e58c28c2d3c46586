/*
 * Turns SentencePiece token texts into UTF-8. join_pieces checks each piece with byte_fallback and
 * collects either its raw byte or its text with markers turned into spaces. It then passes the
 * whole buffer through ICU once, so bad byte sequences are replaced together.
 */
#include "decode/sentencepiece.hpp"

#include <unicode/unistr.h>

namespace kestrune::decode {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

void append_with_spaces(std::string& out, std::string_view piece) {
    for (std::size_t at = 0;;) {
        const std::size_t mark = piece.find(WORD_MARKER, at);
        // When mark is npos, mark - at is huge and substr clamps it, so the tail is appended
        // before returning. For example, "▁hi▁" appends " hi ".
        out.append(piece.substr(at, mark - at));
        if (mark == std::string_view::npos) return;
        out.push_back(' ');
        at = mark + WORD_MARKER.size();
    }
}

std::optional<std::uint8_t> byte_fallback(std::string_view piece) {
    if (piece.size() != 6 || !piece.starts_with("<0x") || !piece.ends_with(">")) return std::nullopt;
    const char high = piece[3];
    const char low = piece[4];
    // Read like an unsigned number: one leading '+' is allowed before a single digit.
    if (high == '+') return hex_digit(low);
    const auto h = hex_digit(high);
    const auto l = hex_digit(low);
    if (!h || !l) return std::nullopt;
    return static_cast<std::uint8_t>(*h * 16 + *l);
}

std::string join_pieces(std::span<const std::string_view> pieces) {
    std::string bytes;
    for (const std::string_view piece : pieces) {
        // Bytes are gathered raw so that several byte tokens can together form one multi-byte
        // UTF-8 character before the text is validated.
        if (const auto byte = byte_fallback(piece)) bytes.push_back(static_cast<char>(*byte));
        else append_with_spaces(bytes, piece);
    }
    // ICU replaces each maximal ill-formed subsequence with one U+FFFD.
    std::string text;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(text);
    return text;
}

}  // namespace kestrune::decode
