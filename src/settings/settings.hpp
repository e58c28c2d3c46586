#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace sorvantel {

// The user's settings. The field order is also the key order of settings.json
// and the element order of its array form.
struct Settings {
    bool learn_vocabulary = true;
    bool context_aware = true;
    bool sounds = true;
    std::string model = "parakeet-v3";
    std::string key = "right_option";
    std::uint64_t prebuffer_ms = 300;
    std::uint64_t min_utterance_ms = 150;
    bool remove_fillers = true;
    bool voice_commands = true;
    bool auto_send = false;
    bool save_history = true;
    bool denoise = false;
    bool polish = false;
    std::string polish_model;

    bool operator==(const Settings&) const = default;
};

// The folder holding every file of the program, looked up afresh at each call
// and never created here.
std::filesystem::path data_dir();

// Creates the data folder and its missing parents; the folder itself, when
// new, is the user's alone (0700). Failures are ignored: the write that
// follows reports them.
void create_data_dir();

// What loading found in settings.json.
struct LoadedSettings {
    Settings settings;
    // The file is there but could not be read, so the settings are the
    // defaults; a file that is missing is not unreadable.
    bool unreadable = false;
};

// settings.json in the data folder, or the defaults when it is missing or not
// entirely valid. Never writes.
LoadedSettings load_settings_file();

// The settings of load_settings_file alone.
Settings load_settings();

// Moves settings.json aside as settings.json.unreadable, or the next free
// settings.json.unreadable.N: the path it now has, or why it could not be
// moved (no_such_file_or_directory when there is nothing to move).
std::expected<std::filesystem::path, std::error_code> move_settings_aside();

// The status that says where an unreadable settings.json was moved.
std::string settings_moved_aside_status(const std::filesystem::path& kept);

// Writes settings.json (creating the data folder); errors are ignored.
void save_settings(const Settings& settings);

// The record as a JSON object for the settings page.
nlohmann::json settings_to_value(const Settings& settings);

// Strict reader of the settings file text: any wrong type, duplicate field or
// trailing text is an error.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// The exact text save_settings writes.
std::string settings_to_text(const Settings& settings);

}  // namespace sorvantel
