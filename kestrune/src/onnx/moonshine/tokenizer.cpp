#include "onnx/moonshine/tokenizer.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "decode/sentencepiece.hpp"
#include "error.hpp"
#include "files.hpp"
#include "os.hpp"

namespace kestrune::onnx::moonshine {

namespace {

using Json = nlohmann::json;

constexpr std::size_t READ_BUFFER_SIZE = 8192;

// Finds out why the JSON reader refused a text: it reports through this
// interface the description and the byte offset of the first error, and
// nothing is thrown.
class ErrorOnly final : public Json::json_sax_t {
public:
    std::string description;
    std::size_t offset = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) override {
        description = without_prefixes(error.what());
        offset = position;
        return false;
    }

private:
    // "[json.exception.KIND.N] " and, for syntax errors, "parse error at line
    // L, column C: " come off; the position is added back by the caller.
    static std::string without_prefixes(std::string_view message) {
        if (const std::size_t tag = message.find("] "); message.starts_with('[') && tag != std::string_view::npos)
            message.remove_prefix(tag + 2);
        if (message.starts_with("parse error")) {
            if (const std::size_t colon = message.find(": "); colon != std::string_view::npos)
                message.remove_prefix(colon + 2);
        }
        return std::string(message);
    }
};

// The reader counts the characters it has read, the end of the text
// included; a line feed starts the next line at column 0.
JsonError positioned(const ErrorOnly& error, std::string_view text) {
    const std::string_view read = text.substr(0, std::min(error.offset, text.size()));
    const std::size_t feeds = static_cast<std::size_t>(std::ranges::count(read, '\n'));
    const std::size_t last_feed = read.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return JsonError{error.description, feeds + 1, error.offset - line_start};
}

// The whole text as one JSON value, or the reader's first error with its position.
std::expected<Json, JsonError> parse_json(std::string_view text) {
    Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_discarded()) return root;
    ErrorOnly error;
    (void)Json::sax_parse(text, &error);
    return std::unexpected(positioned(error, text));
}

std::expected<std::string, JsonError> read_whole(std::FILE* file) {
    std::string text;
    char buffer[READ_BUFFER_SIZE];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, count);
        if (count == sizeof buffer) continue;
        if (std::ferror(file)) return std::unexpected(JsonError{IoError::from_os(last_os_error()).description});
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

    const File file = open_for_reading(path);
    if (!file) return std::unexpected(EngineError::Io{IoError::from_os(last_os_error())});
    const auto text = read_whole(file.get());
    if (!text) return std::unexpected(json_config_error(text.error()));
    return parse_tokenizer(*text);
}

EngineResult<MoonshineTokenizer> parse_tokenizer(std::string_view text) {
    const auto root = parse_json(text);
    if (!root) return std::unexpected(json_config_error(root.error()));

    MoonshineTokenizer tokenizer{special_tokens(*root), vocabulary(*root)};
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
