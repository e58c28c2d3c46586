#pragma once

#include <memory>

#include "platform/clipboard.hpp"

namespace sorvantel::platform::x11 {

// The CLIPBOARD selection, and for terminals the PRIMARY selection beside it.
// On X11 the owner of a selection must answer every application that pastes
// from it, so content set here is served by a small thread of its own
// (started at first use) for as long as the program holds the selection. At
// the end the content goes to a clipboard manager (the freedesktop
// CLIPBOARD_MANAGER convention), where one runs.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace sorvantel::platform::x11
