#pragma once

#include <memory>

#include "platform/foreground_app.hpp"

namespace sorvantel::platform::x11 {

// The window manager's active window (EWMH), its process from the
// X-Resource extension (or the window's own _NET_WM_PID), then /proc.
std::unique_ptr<ForegroundApp> make_foreground_app();

}  // namespace sorvantel::platform::x11
