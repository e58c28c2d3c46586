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

    // Starts watching and then calls `on_key` on the calling thread for every
    // key event, one at a time. Returns when the event source ends, or at once
    // with the reason why watching could not start.
    virtual std::expected<void, std::string> run(const KeyHandler& on_key) = 0;
};

}  // namespace sorvantel::platform
