#include "base/quit_requests.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "base/detached_thread.hpp"

namespace sorvantel {
namespace {

// The handler only writes a byte into this pipe; a thread of its own reads it
// and calls the program back outside the signal's context.
int quit_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int) {
    const int saved_errno = errno;
    const char byte = 0;
    (void)!::write(quit_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void catch_quit_requests(void (*on_quit)()) {
    if (::pipe2(quit_pipe, O_CLOEXEC) != 0) return;
    const auto reader = start_detached([on_quit] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(quit_pipe[0], &byte, 1);
            if (got == 1) on_quit();
            else if (got == 0 || errno != EINTR) return;
        }
    });
    if (!reader) return;
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGTERM, &action, nullptr);
    (void)::sigaction(SIGINT, &action, nullptr);
}

}  // namespace sorvantel
