#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

namespace sorvantel::testing {

// The first mapped window of the program `pid`, by its id for xdotool.
std::optional<std::string> visible_window(pid_t pid);

// The program whose window has the focus.
std::optional<pid_t> active_window_pid();

// Activates the window of the program `pid` until it has the focus, at most
// `limit`; false when it never got it. A window is focused by its program's
// id, not its executable, since a window of the same program from an earlier
// test may still be on its way out.
bool focus_window_of(pid_t pid, std::chrono::milliseconds limit);

// A window manager for the whole test binary: started at the first call and
// left running until the display ends with the binary, so that no test sees
// one manager going and the next one coming. False when it never took over.
bool shared_window_manager_ready();

// The X server of scripts/with-display: the Xvfb that the script started
// beside this test. Stopping it (SIGSTOP) makes every request to the display
// hang until it goes on again (SIGCONT).
std::optional<pid_t> display_server_pid();

}  // namespace sorvantel::testing
