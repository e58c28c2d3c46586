#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/key_codes.hpp"

namespace sorvantel::platform {

// One key going down (auto-repeat included) or up anywhere on the desktop.
struct KeyEvent {
    KeyCode key = 0;
    bool down = false;
};

// Watches the whole desktop's keyboard without taking any key away from the
// focused application.
class KeyboardMonitor {
public:
    using KeyHandler = std::function<void(const KeyEvent&)>;

    virtual ~KeyboardMonitor() = default;

    // The hold key, given before run(). Where a key let go on its own acts
    // (on Windows an Alt key opens the focused window's menu bar, a Windows
    // key the Start menu), the monitor keeps the hold key's presses from
    // doing so; elsewhere nothing changes.
    virtual void set_hold_key(KeyCode key) { (void)key; }

    // Starts watching and then calls `on_key` on the calling thread for every
    // key event, one at a time. Returns when the event source ends, or at once
    // with the reason why watching could not start.
    virtual std::expected<void, std::string> run(const KeyHandler& on_key) = 0;
};

}  // namespace sorvantel::platform
