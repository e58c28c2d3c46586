#pragma once

// The parts of a Moonshine "tokenizer.json" that turn token ids into text.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/kestrune.hpp"

namespace kestrune::onnx::moonshine {

struct MoonshineTokenizer {
    // "added_tokens" marked special, in file order (duplicates kept): never shown.
    std::vector<std::uint32_t> special_ids;
    // "model"."vocab": the text of every token id.
    std::unordered_map<std::uint32_t, std::string> id_to_token;
};

// Reads "tokenizer.json": ModelNotFound when it is missing, Io when it cannot
// be opened, Config when it is not one JSON value or has no usable vocabulary.
EngineResult<MoonshineTokenizer> read_tokenizer(const std::filesystem::path& path);

// The tokenizer from the file's text: Config when it is not one JSON value or
// has no usable vocabulary.
EngineResult<MoonshineTokenizer> parse_tokenizer(std::string_view text);

// The text of decoded token ids: special and unknown ids are left out, byte
// tokens are joined into UTF-8, and one leading space is removed.
std::string tokens_to_text(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids);

}  // namespace kestrune::onnx::moonshine
