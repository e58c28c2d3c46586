#pragma once

// SentencePiece token texts: byte tokens and the word-boundary mark.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::decode {

// The byte of a byte token "<0xHH>" (hexadecimal, either case), or none.
std::optional<std::uint8_t> byte_fallback(std::string_view piece);

// Joins token texts into UTF-8 text: byte tokens give their bytes, every other
// text is kept with "▁" (U+2581) turned into a space; byte sequences that are
// not valid UTF-8 become U+FFFD.
std::string join_pieces(std::span<const std::string_view> pieces);

}  // namespace kestrune::decode
