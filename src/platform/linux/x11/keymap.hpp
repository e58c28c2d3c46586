#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/key_codes.hpp"

namespace sorvantel::platform::x11 {

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

struct KeyStateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using KeyState = std::unique_ptr<xkb_state, KeyStateDeleter>;

// The core keyboard's current keymap and its state (the layout in use).
struct CoreKeyboard {
    Keymap keymap;
    KeyState state;
};

std::expected<CoreKeyboard, std::string> load_core_keyboard(xcb_connection_t* connection);

// The keys the program watches (the hold keys and Esc) by their keycodes in
// `keymap`. Keys are matched by their XKB key names, which name the physical
// key whatever symbol the layout puts on it.
std::unordered_map<xkb_keycode_t, KeyCode> watched_keycodes(xkb_keymap* keymap);

// The keycode of one watched key, or nothing when the keymap lacks it.
std::optional<xkb_keycode_t> watched_keycode(xkb_keymap* keymap, KeyCode key);

}  // namespace sorvantel::platform::x11
