#pragma once

#include "ui/ui_event.hpp"

namespace sorvantel {

// From now on SIGTERM and SIGINT are caught and kept for
// forward_quit_signals instead of ending the process.
void catch_quit_signals();

// Starts the thread that turns each caught SIGTERM and SIGINT, also those
// caught before, into the Quit of the tray menu: a desktop session ends its
// programs with SIGTERM.
void forward_quit_signals(EventProxy proxy);

}  // namespace sorvantel
