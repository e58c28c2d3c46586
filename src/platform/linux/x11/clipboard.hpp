#pragma once

#include <memory>

#include "platform/clipboard.hpp"

namespace sorvantel::platform::x11 {

// The CLIPBOARD selection. On X11 the owner of the clipboard must answer every
// application that pastes from it, so text set here is served by a small
// thread of its own (started at first use) for as long as the program holds
// the clipboard. Reading waits at most half a second for the current owner.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace sorvantel::platform::x11
