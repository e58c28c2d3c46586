#pragma once

#include <memory>

#include "platform/keyboard_monitor.hpp"

namespace sorvantel::platform::x11 {

// Raw key events of the X Input extension on the root window, read on a
// connection of its own that run() opens on the calling thread.
std::unique_ptr<KeyboardMonitor> make_keyboard_monitor();

}  // namespace sorvantel::platform::x11
