#include "base/quit_requests.hpp"

#include <atomic>

#include <windows.h>

namespace sorvantel {
namespace {

std::atomic<void (*)()> quit_callback = nullptr;

// The system calls this on a thread it makes for the event.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        quit_callback.load()();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        quit_callback.load()();
        // The system ends the process as soon as this returns: wait here so
        // that the quit runs to its end, within the grace time it allows.
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void catch_quit_requests(void (*on_quit)()) {
    quit_callback = on_quit;
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace sorvantel
