#pragma once

// SentencePiece token texts: byte tokens and the word-boundary mark.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::decode {

// The word-boundary mark "▁" (U+2581) that starts a word's first token.
inline constexpr std::string_view WORD_MARKER = "\u2581";

// Appends `piece` to `out` with every WORD_MARKER turned into a space.
void append_with_spaces(std::string& out, std::string_view piece);

// The byte of a byte token "<0xHH>" (hexadecimal, either case), or none.
std::optional<std::uint8_t> byte_fallback(std::string_view piece);

// Joins token texts into UTF-8 text: byte tokens give their bytes, every other
// text is kept with "▁" (U+2581) turned into a space; byte sequences that are
// not valid UTF-8 become U+FFFD.
std::string join_pieces(std::span<const std::string_view> pieces);

}  // namespace kestrune::decode
