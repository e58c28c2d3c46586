#include "main/quit_signals.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "main/threads.hpp"

namespace sorvantel {
namespace {

// The handler only writes a byte into this pipe; the forwarding thread reads it.
int quit_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int) {
    const int saved_errno = errno;
    const char byte = 0;
    (void)!::write(quit_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void catch_quit_signals() {
    if (::pipe2(quit_pipe, O_CLOEXEC) != 0) return;  // without the pipe the signals keep their default
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGTERM, &action, nullptr);
    (void)::sigaction(SIGINT, &action, nullptr);
}

void forward_quit_signals(EventProxy proxy) {
    if (quit_pipe[0] < 0) return;
    spawn_detached([proxy = std::move(proxy)] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(quit_pipe[0], &byte, 1);
            if (got == 1) proxy.post(ui_event::Quit{});
            else if (got == 0 || errno != EINTR) return;
        }
    });
}

}  // namespace sorvantel
