#pragma once

namespace sorvantel {

// From now on each request from the user or the session to end the process
// calls `on_quit` on a thread other than the one it interrupted: SIGINT and
// SIGTERM (quit_requests_posix.cpp); Ctrl+C, Ctrl+Break and the console's
// close, log-off and shut-down events (quit_requests_windows.cpp). Where the
// means to catch them cannot be had, the requests keep the system's default,
// which ends the process.
void catch_quit_requests(void (*on_quit)());

}  // namespace sorvantel
