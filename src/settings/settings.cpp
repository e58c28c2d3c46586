/*
 * Reads and writes settings.json in the data folder. parse_settings accepts a JSON object keyed by
 * FIELD_NAMES, or an array holding the fields in that order, and stores each value through
 * set_field, which checks its type. Fields absent from the text keep their Settings defaults.
 * load_settings_file turns every failure into defaults and flags a file that should be moved aside
 * rather than written over. settings_to_text writes the fields in the same order, and
 * save_settings replaces the file atomically.
 */
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/json_string.hpp"
#include "base/move_aside.hpp"
#include "base/path_text.hpp"
#include "base/strict_json.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view SETTINGS_FILE = "settings.json";
// FIELD_COUNT, FIELD_NAMES and the switch in set_field must agree: name i is case i and array
// element i.
constexpr std::size_t FIELD_COUNT = 14;

constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "learn_vocabulary", "context_aware", "sounds",   "model",     "key",
    "prebuffer_ms",     "min_utterance_ms", "remove_fillers", "voice_commands", "auto_send",
    "save_history",     "denoise",       "polish",   "polish_model",
};

// An unknown key gives nullopt, and parse_settings skips such keys.
std::optional<std::size_t> field_number(std::string_view key) {
    for (std::size_t i = 0; i < FIELD_COUNT; ++i)
        if (FIELD_NAMES[i] == key) return i;
    return std::nullopt;
}

// Stores `value` into field `index`, accepting only the field's own JSON type.
std::expected<void, std::string> set_field(Settings& s, std::size_t index, const json& value) {
    auto take_bool = [&](bool& field) -> std::expected<void, std::string> {
        if (!value.is_boolean()) return std::unexpected(fmt::format("invalid type for {}, expected a boolean", FIELD_NAMES[index]));
        field = value.get<bool>();
        return {};
    };
    auto take_text = [&](std::string& field) -> std::expected<void, std::string> {
        if (!value.is_string()) return std::unexpected(fmt::format("invalid type for {}, expected a string", FIELD_NAMES[index]));
        field = value.get<std::string>();
        return {};
    };
    auto take_number = [&](std::uint64_t& field) -> std::expected<void, std::string> {
        // read_json_unsigned gets the full uint64_t range as its limit, and any value it rejects
        // is reported as a type error.
        const auto number = read_json_unsigned(value, std::numeric_limits<std::uint64_t>::max());
        if (!number) return std::unexpected(fmt::format("invalid type for {}, expected an unsigned integer", FIELD_NAMES[index]));
        field = *number;
        return {};
    };
    switch (index) {
        case 0: return take_bool(s.learn_vocabulary);
        case 1: return take_bool(s.context_aware);
        case 2: return take_bool(s.sounds);
        case 3: return take_text(s.model);
        case 4: return take_text(s.key);
        case 5: return take_number(s.prebuffer_ms);
        case 6: return take_number(s.min_utterance_ms);
        case 7: return take_bool(s.remove_fillers);
        case 8: return take_bool(s.voice_commands);
        case 9: return take_bool(s.auto_send);
        case 10: return take_bool(s.save_history);
        case 11: return take_bool(s.denoise);
        case 12: return take_bool(s.polish);
        case 13: return take_text(s.polish_model);
    }
    // Reached only for an index of 14 or more, which neither path in parse_settings passes.
    return std::unexpected("no such field");
}

}  // namespace

std::expected<Settings, std::string> parse_settings(std::string_view text) {
    // member_counts lets a field that appears twice reject the whole text.
    auto parsed = parse_strict_json(text, FIELD_NAMES);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (std::ranges::any_of(parsed->member_counts, [](int count) { return count > 1; }))
        return std::unexpected("duplicate field");
    const json& root = parsed->root;

    Settings settings;
    // In the object form keys may come in any order, and a type error in any known field fails the
    // whole parse with no partial result.
    if (root.is_object()) {
        for (auto& [key, value] : root.items()) {
            auto index = field_number(key);
            if (!index) continue;
            if (auto stored = set_field(settings, *index, value); !stored) return std::unexpected(stored.error());
        }
        return settings;
    }
    if (root.is_array()) {
        // The array form is positional: [true, false] sets learn_vocabulary and context_aware and
        // leaves the other twelve at their defaults.
        if (root.size() > FIELD_COUNT) return std::unexpected("invalid length, expected at most 14 elements");
        for (std::size_t i = 0; i < root.size(); ++i)
            if (auto stored = set_field(settings, i, root[i]); !stored) return std::unexpected(stored.error());
        return settings;
    }
    return std::unexpected("expected struct Settings");
}

LoadedSettings load_settings_file() {
    const fs::path path = data_dir() / SETTINGS_FILE;
    const LoadedSettings unreadable{.settings = {}, .unreadable = true};
    auto text = read_text_file(path);
    if (!text) {
        // An error other than "not found" counts as there: better to keep a
        // file aside than to write over one we could not look at.
        std::error_code ec;
        // symlink_status does not follow links, so a dangling symlink also counts as present.
        const bool present = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        return present ? unreadable : LoadedSettings{};
    }
    // Text that is not valid UTF-8 is never parsed and counts as unreadable.
    if (!is_valid_utf8(*text)) return unreadable;
    auto parsed = parse_settings(*text);
    if (!parsed) return unreadable;
    return LoadedSettings{.settings = std::move(*parsed), .unreadable = false};
}

Settings load_settings() { return load_settings_file().settings; }

std::expected<fs::path, std::error_code> move_settings_aside() {
    return move_aside(data_dir() / SETTINGS_FILE, UNREADABLE_SUFFIX);
}

std::string settings_moved_aside_status(const fs::path& kept) {
    return fmt::format("Settings could not be read; they were moved to {} and the defaults are in use.",
                       path_text(kept));
}

// Writes members in FIELD_NAMES order, one per line with a two-space indent and no comma after the
// last. Strings are escaped by append_json_string and numbers are written in decimal, so
// parse_settings reads the text back.
std::string settings_to_text(const Settings& s) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\n";
    auto member = [&](std::string_view key, const std::string& value, bool last = false) {
        out += fmt::format("  \"{}\": {}{}\n", key, value, last ? "" : ",");
    };
    auto quoted = [](std::string_view text) {
        std::string json_text;
        append_json_string(json_text, text);
        return json_text;
    };
    member("learn_vocabulary", flag(s.learn_vocabulary));
    member("context_aware", flag(s.context_aware));
    member("sounds", flag(s.sounds));
    member("model", quoted(s.model));
    member("key", quoted(s.key));
    member("prebuffer_ms", std::to_string(s.prebuffer_ms));
    member("min_utterance_ms", std::to_string(s.min_utterance_ms));
    member("remove_fillers", flag(s.remove_fillers));
    member("voice_commands", flag(s.voice_commands));
    member("auto_send", flag(s.auto_send));
    member("save_history", flag(s.save_history));
    member("denoise", flag(s.denoise));
    member("polish", flag(s.polish));
    member("polish_model", quoted(s.polish_model), true);
    out += "}";
    return out;
}

void save_settings(const Settings& settings) {
    // The folder is created first so the new file has a place to go, and a failure to replace the
    // file is discarded.
    create_data_dir();
    (void)replace_file_atomically(data_dir() / SETTINGS_FILE, settings_to_text(settings), PRIVATE_FILE_MODE);
}

// Builds the same fourteen members as a json object, whose keys nlohmann::json keeps sorted rather
// than in FIELD_NAMES order.
json settings_to_value(const Settings& s) {
    return json{
        {"learn_vocabulary", s.learn_vocabulary}, {"context_aware", s.context_aware},
        {"sounds", s.sounds},                     {"model", s.model},
        {"key", s.key},                           {"prebuffer_ms", s.prebuffer_ms},
        {"min_utterance_ms", s.min_utterance_ms}, {"remove_fillers", s.remove_fillers},
        {"voice_commands", s.voice_commands},     {"auto_send", s.auto_send},
        {"save_history", s.save_history},         {"denoise", s.denoise},
        {"polish", s.polish},                     {"polish_model", s.polish_model},
    };
}

}  // namespace sorvantel
