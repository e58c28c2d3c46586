#pragma once

// Token vocabularies of the transducer models: "vocab.txt" and id lookup.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/kestrune.hpp"

namespace kestrune::decode {

inline constexpr std::string_view BLANK_TOKEN = "<blk>";

struct Vocabulary {
    std::vector<std::string> tokens;  // by id; U+2581 already a space; unnamed ids empty
    std::optional<std::int32_t> blank;
};

// Reads "TOKEN ID" lines; malformed lines are skipped. Fails only when the
// file cannot be read, is not UTF-8, or names an id too large to hold.
std::expected<Vocabulary, IoError> load_vocab(const std::filesystem::path& path);

// The same rules for the file's contents: fails when they are not UTF-8 or
// name an id too large to hold.
std::expected<Vocabulary, IoError> parse_vocab(std::string_view contents);

// load_vocab for a transducer, which cannot decode without its blank: an Io
// error "Missing <blk> token in vocabulary" when the file names none.
EngineResult<Vocabulary> load_transducer_vocab(const std::filesystem::path& path);

// The texts of the ids that are in the vocabulary; other ids are left out.
std::vector<std::string> ids_to_tokens(std::span<const std::int32_t> ids, std::span<const std::string> vocab);

}  // namespace kestrune::decode
