/*
 * Writes, checks and removes a desktop entry in the user's XDG autostart folder so that the
 * program starts with the session. entry_path picks the file location from XDG_CONFIG_HOME or
 * HOME. exec_value turns the executable path into an escaped Exec value. is_hidden reads an
 * existing entry to tell whether it counts as deleted. XdgAutostart ties these together:
 * registering writes the whole file anew, the check reads it back, and unregistering deletes it.
 */
#include "platform/linux/xdg/autostart.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/text_file.hpp"

namespace sorvantel::platform::xdg {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ENTRY_FILE = "sorvantel.desktop";

// An empty or relative value counts as unset, so a folder is never resolved against the current
// working directory.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || fs::path(value).is_relative()) return std::nullopt;
    return fs::path(value);
}

// XDG_CONFIG_HOME wins over HOME: with XDG_CONFIG_HOME=/x the entry is
// /x/autostart/sorvantel.desktop, and otherwise HOME=/home/a gives
// /home/a/.config/autostart/sorvantel.desktop.
std::expected<fs::path, std::string> entry_path() {
    if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config / "autostart" / ENTRY_FILE;
    if (auto home = absolute_env("HOME")) return *home / ".config" / "autostart" / ENTRY_FILE;
    return std::unexpected(std::string("cannot find the configuration folder: HOME is not set"));
}

// The path as one Exec argument: quoted, with the characters that stay
// special inside double quotes escaped, "%" doubled so it is no field code,
// and then every backslash doubled, because string values are unescaped
// before the Exec line is split into arguments.
std::expected<std::string, std::string> exec_value(std::string_view executable) {
    // Any byte below 0x20, or DEL, is refused, because a line feed or other control character
    // would break the one-line key=value format of the entry.
    bool has_control = std::ranges::any_of(executable, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
    });
    // Only absolute paths pass; an empty path fails here as well.
    if (has_control || executable.empty() || executable.front() != '/') {
        return std::unexpected(fmt::format("the path {:?} cannot be written into an autostart entry", executable));
    }
    std::string quoted = "\"";
    for (char c : executable) {
        // Worked example: the path /a%b"c becomes "/a%%b\"c" after this loop, quotes included, and
        // "/a%%b\\"c" after the backslash-doubling loop below.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// All-blank text gives an empty view. Otherwise spaces, tabs and carriage returns are cut from
// both ends, so CRLF files read the same as LF files.
std::string_view trim(std::string_view text) {
    constexpr std::string_view spaces = " \t\r";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// Hidden=true in the main group means the entry counts as deleted.
bool is_hidden(std::string_view entry) {
    // Keys count only between a [Desktop Entry] header and the next header; any other group header
    // switches counting off again.
    bool in_main_group = false;
    while (!entry.empty()) {
        auto end = entry.find('\n');
        std::string_view line = trim(entry.substr(0, end));
        // The last line may lack a line feed; in that case the whole rest is consumed and the loop
        // ends.
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos) continue;
        // Key and value are compared after trimming, so "Hidden = true" matches, but "True" does
        // not.
        if (trim(line.substr(0, equals)) == "Hidden" && trim(line.substr(equals + 1)) == "true") return true;
    }
    return false;
}

class XdgAutostart : public Autostart {
public:
    // A missing folder, an unreadable or missing file, or a hidden entry all read as not
    // registered.
    bool is_registered() override {
        auto path = entry_path();
        if (!path) return false;
        auto entry = read_text_file(*path);
        return entry && !is_hidden(*entry);
    }

    std::expected<void, std::string> register_program(std::string_view executable) override {
        auto path = entry_path();
        if (!path) return std::unexpected(path.error());
        auto exec = exec_value(executable);
        if (!exec) return std::unexpected(exec.error());
        std::error_code error;
        // Creates the autostart folder and any missing parents. The error_code overload turns a
        // failure into a message instead of an exception.
        fs::create_directories(path->parent_path(), error);
        if (error) return std::unexpected(fmt::format("cannot create {}: {}", path->parent_path().string(), error.message()));
        // The Exec value already carries its own quotes and escapes. The written text has no
        // Hidden key, so a new registration yields a visible entry.
        std::string entry = fmt::format(
            "[Desktop Entry]\nType=Application\nName=Sorvantel\nComment=Push-to-talk dictation\nExec={}\n"
            "Terminal=false\n",
            *exec);
        auto written = replace_file_atomically(*path, entry);
        if (!written) return std::unexpected(fmt::format("cannot write {}: {}", path->string(), written.error()));
        return {};
    }

    std::expected<void, std::string> unregister_program() override {
        auto path = entry_path();
        if (!path) return std::unexpected(path.error());
        std::error_code error;
        // fs::remove returns false without setting an error when the file does not exist; that
        // case gets its own message, separate from a failed removal.
        if (fs::remove(*path, error)) return {};
        if (error) return std::unexpected(fmt::format("cannot remove {}: {}", path->string(), error.message()));
        return std::unexpected(fmt::format("there is no autostart entry {}", path->string()));
    }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace sorvantel::platform::xdg
