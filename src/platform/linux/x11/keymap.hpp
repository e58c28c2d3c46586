#pragma once

#include <expected>
#include <memory>
#include <string>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

namespace sorvantel::platform::x11 {

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// The current keymap of the core keyboard.
std::expected<Keymap, std::string> load_core_keymap(xcb_connection_t* connection);

}  // namespace sorvantel::platform::x11
