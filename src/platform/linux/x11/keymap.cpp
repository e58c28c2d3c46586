#include "platform/linux/x11/keymap.hpp"

#include <array>
#include <string_view>

#include <xkbcommon/xkbcommon-x11.h>

namespace sorvantel::platform::x11 {
namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

struct NamedKey {
    std::string_view xkb_name;
    KeyCode key;
};

// F13 to F20 carry other symbols in the stock keymaps, so names, not symbols.
// Aliases such as LMTA for LWIN are resolved by xkbcommon.
constexpr std::array<NamedKey, 15> WATCHED_KEYS{{
    {"LALT", KEY_LEFT_ALT},     {"RALT", KEY_RIGHT_ALT},      {"LWIN", KEY_LEFT_WIN},
    {"RWIN", KEY_RIGHT_WIN},    {"LCTL", KEY_LEFT_CONTROL},   {"RCTL", KEY_RIGHT_CONTROL},
    {"ESC", KEY_ESCAPE},        {"FK13", KEY_F13 + 0},        {"FK14", KEY_F13 + 1},
    {"FK15", KEY_F13 + 2},      {"FK16", KEY_F13 + 3},        {"FK17", KEY_F13 + 4},
    {"FK18", KEY_F13 + 5},      {"FK19", KEY_F13 + 6},        {"FK20", KEY_F20},
}};

std::optional<xkb_keycode_t> keycode_by_name(xkb_keymap* keymap, std::string_view xkb_name) {
    const std::string name(xkb_name);
    const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap, name.c_str());
    if (keycode == XKB_KEYCODE_INVALID) return std::nullopt;
    return keycode;
}

}  // namespace

std::expected<CoreKeyboard, std::string> load_core_keyboard(xcb_connection_t* connection) {
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return std::unexpected(std::string("the X server lacks the XKB extension"));
    }
    std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::unexpected(std::string("the X server has no core keyboard"));
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return std::unexpected(std::string("cannot create an XKB context"));
    Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::unexpected(std::string("cannot read the keyboard's keymap"));
    KeyState state(xkb_x11_state_new_from_device(keymap.get(), connection, device));
    if (!state) return std::unexpected(std::string("cannot read the keyboard's state"));
    return CoreKeyboard{std::move(keymap), std::move(state)};
}

std::unordered_map<xkb_keycode_t, KeyCode> watched_keycodes(xkb_keymap* keymap) {
    std::unordered_map<xkb_keycode_t, KeyCode> out;
    for (const auto& named : WATCHED_KEYS) {
        if (auto keycode = keycode_by_name(keymap, named.xkb_name)) out.emplace(*keycode, named.key);
    }
    return out;
}

std::optional<xkb_keycode_t> watched_keycode(xkb_keymap* keymap, KeyCode key) {
    for (const auto& named : WATCHED_KEYS) {
        if (named.key == key) return keycode_by_name(keymap, named.xkb_name);
    }
    return std::nullopt;
}

}  // namespace sorvantel::platform::x11
