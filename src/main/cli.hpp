#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace sorvantel {

// The options of one run, filled once from the command line.
struct CliOptions {
    std::optional<std::string> device;
    std::optional<std::filesystem::path> model_dir;
    std::optional<std::string> key;
    std::optional<std::filesystem::path> bench;
    bool no_sound = false;

    bool operator==(const CliOptions&) const = default;
};

inline constexpr std::string_view USAGE =
    "sorvantel [--key NAME] [--device NAME] [--model-dir DIR] [--no-sound]\n"
    "sorvantel bench FILE.wav\n"
    "\n"
    "Most options live in the in-app settings. CLI flags override them.\n"
    "keys: right_option, left_option, right_command, left_command,\n"
    "right_control, left_control, f13..f20\n";

// The command line ends the process at once: the text goes to standard error.
struct CliExit {
    int code;
    std::string message;

    bool operator==(const CliExit&) const = default;
};

// Reads the arguments after the program name strictly from left to right.
std::variant<CliOptions, CliExit> parse_command_line(std::span<const std::string> args);

}  // namespace sorvantel
