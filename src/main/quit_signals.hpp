#pragma once

#include "ui/ui_event.hpp"

namespace sorvantel {

// From now on SIGTERM and SIGINT are caught (on Windows Ctrl+C, Ctrl+Break
// and the console's close, log-off and shut-down events): until
// forward_quit_signals, each ends the process at once with code 0, after any
// file write under way.
void catch_quit_signals();

// Makes each later one the Quit of the tray menu, handled by
// the event loop: a desktop session ends its programs with SIGTERM. Called
// just before the loop runs.
void forward_quit_signals(EventProxy proxy);

}  // namespace sorvantel
