#include "onnx/moonshine/tokenizer.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "decode/sentencepiece.hpp"
#include "error.hpp"
#include "files.hpp"

namespace kestrune::onnx::moonshine {

namespace {

using Json = nlohmann::json;

constexpr std::size_t READ_BUFFER_SIZE = 8192;

// Reads a number at the front of `text` and drops it from there.
std::optional<std::size_t> take_number(std::string_view& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

// The reader reports "[json.exception.parse_error.N] parse error at line L,
// column C: description"; anything else is kept whole, without a position.
JsonError from_parse_error(const nlohmann::json::parse_error& error) {
    const std::string_view message = error.what();
    constexpr std::string_view LEAD = "parse error at line ";
    const std::size_t lead = message.find(LEAD);
    if (lead == std::string_view::npos) return JsonError{std::string(message)};
    std::string_view rest = message.substr(lead + LEAD.size());
    const auto line = take_number(rest);
    if (!line || !take(rest, ", column ")) return JsonError{std::string(message)};
    const auto column = take_number(rest);
    if (!column || !take(rest, ": ")) return JsonError{std::string(message)};
    return JsonError{std::string(rest), *line, *column};
}

std::expected<std::string, JsonError> read_whole(std::FILE* file) {
    std::string text;
    char buffer[READ_BUFFER_SIZE];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, count);
        if (count == sizeof buffer) continue;
        if (std::ferror(file)) return std::unexpected(JsonError{IoError::from_os(errno).description});
        return text;
    }
}

// A non-negative integer that fits in 64 bits, cut to its low 32 bits.
std::optional<std::uint32_t> token_id(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::unordered_map<std::uint32_t, std::string> vocabulary(const Json& root) {
    std::unordered_map<std::uint32_t, std::string> id_to_token;
    if (!root.is_object()) return id_to_token;
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object()) return id_to_token;
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) return id_to_token;
    // The object keeps its members in ascending byte order of their names, so a
    // later name wins when two share an id.
    for (const auto& [name, value] : vocab->items()) {
        if (const auto id = token_id(value)) id_to_token.insert_or_assign(*id, name);
    }
    return id_to_token;
}

std::vector<std::uint32_t> special_tokens(const Json& root) {
    std::vector<std::uint32_t> ids;
    if (!root.is_object()) return ids;
    const auto added = root.find("added_tokens");
    if (added == root.end() || !added->is_array()) return ids;
    for (const Json& token : *added) {
        if (!token.is_object()) continue;
        const auto special = token.find("special");
        const auto id = token.find("id");
        if (special == token.end() || *special != true || id == token.end()) continue;
        if (const auto value = token_id(*id)) ids.push_back(*value);
    }
    return ids;
}

}  // namespace

EngineResult<MoonshineTokenizer> read_tokenizer(const std::filesystem::path& path) {
    if (!path_exists(path)) return std::unexpected(EngineError::ModelNotFound{path});

    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(EngineError::Io{IoError::from_os(errno)});
    const auto text = read_whole(file.get());
    if (!text) return std::unexpected(json_config_error(text.error()));

    Json root;
    try {
        root = Json::parse(*text);
    } catch (const nlohmann::json::parse_error& error) {
        return std::unexpected(json_config_error(from_parse_error(error)));
    }

    MoonshineTokenizer tokenizer{special_tokens(root), vocabulary(root)};
    if (tokenizer.id_to_token.empty()) {
        return std::unexpected(EngineError::Config{"No vocabulary found in tokenizer.json"});
    }
    return tokenizer;
}

std::string tokens_to_text(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids) {
    std::vector<std::string_view> pieces;
    pieces.reserve(ids.size());
    for (const std::int64_t id : ids) {
        const auto key = static_cast<std::uint32_t>(id);
        if (std::ranges::find(tokenizer.special_ids, key) != tokenizer.special_ids.end()) continue;
        const auto entry = tokenizer.id_to_token.find(key);
        if (entry != tokenizer.id_to_token.end()) pieces.push_back(entry->second);
    }
    std::string text = decode::join_pieces(pieces);
    if (text.starts_with(' ')) text.erase(0, 1);
    return text;
}

}  // namespace kestrune::onnx::moonshine
