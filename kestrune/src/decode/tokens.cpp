/*
 * Reads a transducer's "vocab.txt" into a table indexed by token id. load_vocab reads the whole
 * file and passes it to parse_vocab. parse_vocab checks the UTF-8, collects token/id pairs line by
 * line, then sizes the table to the largest id and fills it with U+2581 turned into spaces.
 * load_transducer_vocab also requires a blank token, and ids_to_tokens maps decoded ids back to
 * their texts.
 */
#include "decode/tokens.hpp"

#include <charconv>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "decode/sentencepiece.hpp"
#include "os.hpp"
#include "text/unicode.hpp"

namespace kestrune::decode {

namespace {

// Beyond this many ids the list would be absurd for a token vocabulary (real
// ones hold a few thousand): one entry per id, so a line of a few bytes would
// otherwise cost hundreds of megabytes.
constexpr std::uint64_t MAX_VOCAB_ID = (1u << 20) - 1;

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    const File file = open_for_reading(path);
    if (!file) return std::unexpected(IoError::from_os(last_os_error()));
    std::string contents;
    // A 64 KiB buffer. Reading continues while each fread fills it; a short read means end of file
    // or an error, and ferror tells the two apart.
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        contents.append(buffer, got);
        if (got == sizeof buffer) continue;
        if (std::ferror(file.get())) return std::unexpected(IoError::from_os(last_os_error()));
        return contents;
    }
}

// One optional "+", then ASCII digits only, fitting in 64 bits.
std::optional<std::uint64_t> parse_id(std::string_view field) {
    // from_chars for an unsigned type rejects any sign, so one '+' is stripped first. For example,
    // "+12" gives 12, while "++1", "-1" and "+" fail.
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return id;
}

}  // namespace

std::expected<Vocabulary, IoError> load_vocab(const std::filesystem::path& path) {
    auto contents = read_whole_file(path);
    if (!contents) return std::unexpected(std::move(contents.error()));
    return parse_vocab(*contents);
}

std::expected<Vocabulary, IoError> parse_vocab(std::string_view contents) {
    if (!text::is_valid_utf8(contents)) return std::unexpected(IoError::invalid_data("stream did not contain valid UTF-8"));

    std::vector<std::pair<std::string_view, std::uint64_t>> entries;
    std::optional<std::int32_t> blank;
    std::uint64_t largest = 0;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // A last line with no trailing newline is still parsed.
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

        line = text::trim_end_white_space(line);
        const std::size_t first_space = line.find(' ');
        // Lines with no space, including empty ones, are skipped. The token is everything before
        // the first space and the id is the field after it, up to the next space. For example,
        // "▁the 42 extra" gives token "▁the" and id 42.
        if (first_space == std::string_view::npos) continue;
        const std::string_view token = line.substr(0, first_space);
        std::string_view id_field = line.substr(first_space + 1);
        id_field = id_field.substr(0, id_field.find(' '));
        const auto id = parse_id(id_field);
        if (!id) continue;
        // Checked before any resize: the table holds one string per id up to the largest, so every
        // id above 1048575 is rejected here.
        if (*id > MAX_VOCAB_ID)
            return std::unexpected(IoError::invalid_data(fmt::format("token id {} is too large", *id)));
        // A later <blk> line overrides an earlier one. The cast keeps the value because the id is
        // at most MAX_VOCAB_ID.
        if (token == BLANK_TOKEN) blank = static_cast<std::int32_t>(static_cast<std::uint32_t>(*id));
        entries.emplace_back(token, *id);
        largest = std::max(largest, *id);
    }

    Vocabulary vocabulary;
    // Empty contents, or contents with no valid line, still give a table with one empty entry,
    // since largest starts at 0.
    vocabulary.tokens.resize(static_cast<std::size_t>(largest) + 1);
    for (const auto& [token, id] : entries) {
        // A later line for the same id replaces the earlier one.
        std::string& text = vocabulary.tokens[static_cast<std::size_t>(id)];
        text.clear();
        append_with_spaces(text, token);
    }
    vocabulary.blank = blank;
    return vocabulary;
}

EngineResult<Vocabulary> load_transducer_vocab(const std::filesystem::path& path) {
    auto vocabulary = load_vocab(path);
    if (!vocabulary) return std::unexpected(EngineError::Io{std::move(vocabulary.error())});
    if (!vocabulary->blank)
        return std::unexpected(EngineError::Io{IoError::invalid_data("Missing <blk> token in vocabulary")});
    return std::move(*vocabulary);
}

std::vector<std::string> ids_to_tokens(std::span<const std::int32_t> ids, std::span<const std::string> vocab) {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (const std::int32_t id : ids)
        if (id >= 0 && static_cast<std::size_t>(id) < vocab.size()) tokens.push_back(vocab[static_cast<std::size_t>(id)]);
    return tokens;
}

}  // namespace kestrune::decode
