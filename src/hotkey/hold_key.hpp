#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "platform/key_codes.hpp"

namespace sorvantel {

// One accepted hold key: its two names (exact, case-sensitive), its key code
// and the label shown to the user.
struct HoldKeyName {
    std::string_view long_form;
    std::string_view short_form;  // empty when the key has none
    platform::KeyCode code;
    std::string_view label;
};

inline constexpr std::array<HoldKeyName, 14> HOLD_KEY_NAMES{{
    {"left_option", "left_alt", platform::KEY_LEFT_ALT, "left \u2325"},
    {"right_option", "right_alt", platform::KEY_RIGHT_ALT, "right \u2325"},
    {"left_command", "left_cmd", platform::KEY_LEFT_WIN, "left \u2318"},
    {"right_command", "right_cmd", platform::KEY_RIGHT_WIN, "right \u2318"},
    {"left_control", "left_ctrl", platform::KEY_LEFT_CONTROL, "left \u2303"},
    {"right_control", "right_ctrl", platform::KEY_RIGHT_CONTROL, "right \u2303"},
    {"f13", "", platform::KEY_F13 + 0, "F13"},
    {"f14", "", platform::KEY_F13 + 1, "F14"},
    {"f15", "", platform::KEY_F13 + 2, "F15"},
    {"f16", "", platform::KEY_F13 + 3, "F16"},
    {"f17", "", platform::KEY_F13 + 4, "F17"},
    {"f18", "", platform::KEY_F13 + 5, "F18"},
    {"f19", "", platform::KEY_F13 + 6, "F19"},
    {"f20", "", platform::KEY_F20, "F20"},
}};

// The key code of a hold-key name, or "unknown key name: {}".
std::expected<platform::KeyCode, std::string> parse_hold_key(std::string_view name);

// The long form of a hold-key name ("right_option" for "right_alt"); any
// other name unchanged.
std::string_view hold_key_long_form(std::string_view name);

// The label of a hold-key name ("right ⌥"); any other name is shown upper-cased
// with its underscores as spaces. Never fails.
std::string hold_key_label(std::string_view name);

}  // namespace sorvantel
