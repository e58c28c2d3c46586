/*
 * Reads and writes the vocabulary file in the data folder. load_vocabulary checks the text is
 * UTF-8, then parse_vocabulary runs the strict JSON reader and fills a Vocabulary through
 * read_custom and read_learned. On any failure, load gives an empty vocabulary, flagged as pending
 * only when a file is or may be present. vocabulary_to_text builds the text by hand with
 * append_object, and save_vocabulary first moves a flagged file aside, then replaces the file
 * atomically.
 */
#include "postprocess/vocabulary_file.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json_string.hpp"
#include "base/move_aside.hpp"
#include "settings/settings.hpp"
#include "base/strict_json.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view VOCABULARY_FILE = "vocabulary.json";
// parse_vocabulary reads the returned member counts by these positions: 0 for "custom", 1 for
// "learned".
constexpr std::array<std::string_view, 2> MEMBER_NAMES = {"custom", "learned"};
// The array form holds custom at index 0 and learned at index 1.
constexpr std::size_t MAX_ARRAY_ELEMENTS = 2;

fs::path vocabulary_path() { return data_dir() / VOCABULARY_FILE; }

std::expected<void, std::string> read_custom(const json& value, Vocabulary& out) {
    if (!value.is_object()) return std::unexpected("\"custom\" is not an object");
    for (const auto& [spoken, written] : value.items()) {
        if (!written.is_string()) return std::unexpected("a written form is not a string");
        // Keys are stored as written in the file, not trimmed or lower-cased again.
        out.custom.insert_or_assign(spoken, written.get<std::string>());
    }
    return {};
}

std::expected<std::uint32_t, std::string> read_count(const json& value) {
    // Anything above the 32-bit maximum, such as 4294967296, is refused along with the whole file.
    if (auto count = read_json_unsigned(value, std::numeric_limits<std::uint32_t>::max()))
        return static_cast<std::uint32_t>(*count);
    return std::unexpected("a count is not an integer from 0 to 4294967295");
}

std::expected<void, std::string> read_learned(const json& value, Vocabulary& out) {
    if (!value.is_object()) return std::unexpected("\"learned\" is not an object");
    for (const auto& [word, spellings] : value.items()) {
        if (!spellings.is_object()) return std::unexpected("a learned word is not an object");
        // The word's entry exists before its spellings are read. An empty object still leaves a
        // word with no spellings, for which best_spelling gives null.
        auto& counts = out.learned[word];
        for (const auto& [spelling, count] : spellings.items()) {
            auto parsed = read_count(count);
            if (!parsed) return std::unexpected(parsed.error());
            counts.insert_or_assign(spelling, *parsed);
        }
    }
    return {};
}

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Writes the members produced by `write_member(out, entry, level)` as a
// pretty-printed object, "{}" when there are none.
template <typename Map, typename WriteValue>
void append_object(std::string& out, const Map& map, int level, WriteValue write_value) {
    if (map.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        // The separator comes before each member, so none trails the last. Members follow the
        // map's own iteration order.
        out += first ? "\n" : ",\n";
        first = false;
        append_indent(out, level + 1);
        append_json_string(out, key);
        out += ": ";
        write_value(out, value, level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += '}';
}

}  // namespace

std::expected<Vocabulary, std::string> parse_vocabulary(std::string_view text) {
    auto parsed = parse_strict_json(text, MEMBER_NAMES);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const json& root = parsed->root;
    const std::vector<int>& seen = parsed->member_counts;

    Vocabulary vocabulary;
    if (root.is_object()) {
        // A file naming either member twice is refused as a whole.
        if (seen[0] > 1 || seen[1] > 1) return std::unexpected("duplicate member");
        // A missing member leaves its map empty, so "{}" loads as an empty vocabulary.
        if (auto custom = root.find("custom"); custom != root.end())
            if (auto read = read_custom(*custom, vocabulary); !read) return std::unexpected(read.error());
        if (auto learned = root.find("learned"); learned != root.end())
            if (auto read = read_learned(*learned, vocabulary); !read) return std::unexpected(read.error());
        return vocabulary;
    }
    if (root.is_array()) {
        if (root.size() > MAX_ARRAY_ELEMENTS) return std::unexpected("more than two elements");
        // "[]" and "[{}]" are accepted and give empty or custom-only vocabularies.
        if (root.size() > 0)
            if (auto read = read_custom(root[0], vocabulary); !read) return std::unexpected(read.error());
        if (root.size() > 1)
            if (auto read = read_learned(root[1], vocabulary); !read) return std::unexpected(read.error());
        return vocabulary;
    }
    // Any other top-level value, such as a string or number, is refused.
    return std::unexpected("not an object");
}

Vocabulary load_vocabulary() {
    const fs::path path = vocabulary_path();
    // The result for every failure except a surely missing file.
    Vocabulary unreadable;
    unreadable.unreadable_file_pending = true;

    auto text = read_text_file(path);
    if (!text) {
        std::error_code ec;
        // Any status other than not_found counts as present, including one that could not be read.
        // That keeps a file present but unreadable from being overwritten by the next save.
        const bool present = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        return present ? unreadable : Vocabulary{};
    }
    if (!is_valid_utf8(*text)) return unreadable;
    // The parse error text is dropped here.
    return parse_vocabulary(*text).value_or(unreadable);
}

std::string vocabulary_to_text(const Vocabulary& vocabulary) {
    std::string out;
    // An estimate only; the text grows past it as needed.
    out.reserve(64 + vocabulary.custom.size() * 32 + vocabulary.learned.size() * 48);
    out += "{\n  \"custom\": ";
    append_object(out, vocabulary.custom, 1,
                  [](std::string& o, const std::string& written, int) { append_json_string(o, written); });
    out += ",\n  \"learned\": ";
    append_object(out, vocabulary.learned, 1, [](std::string& o, const auto& spellings, int level) {
        // Each word's spellings form an object one level deeper, with counts as decimal numbers.
        // An empty vocabulary gives "{\n  \"custom\": {},\n  \"learned\": {}\n}".
        append_object(o, spellings, level, [](std::string& oo, std::uint32_t count, int) { oo += std::to_string(count); });
    });
    out += "\n}";
    return out;
}

void save_vocabulary(Vocabulary& vocabulary) {
    create_data_dir();
    const fs::path path = vocabulary_path();

    if (vocabulary.unreadable_file_pending) {
        // A hand-edited file with one typo must not vanish under the first
        // save, nor an older copy kept aside under a later one.
        auto kept = move_aside(path, UNREADABLE_SUFFIX);
        // On any other failure the flag stays set, so the next save retries the move before
        // writing. When nothing is at the path, there is nothing to keep and the write goes ahead.
        if (!kept && kept.error() != std::errc::no_such_file_or_directory) return;
        vocabulary.unreadable_file_pending = false;
    }
    (void)replace_file_atomically(path, vocabulary_to_text(vocabulary), PRIVATE_FILE_MODE);
}

}  // namespace sorvantel
