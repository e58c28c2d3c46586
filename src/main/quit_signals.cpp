#include "main/quit_signals.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "main/threads.hpp"

namespace sorvantel {
namespace {

// The handler only writes a byte into this pipe; the quit thread reads it.
int quit_pipe[2] = {-1, -1};

// Where a signal goes once the event loop is about to run.
std::mutex forwarding_mutex;
std::optional<EventProxy> forward_to;

extern "C" void on_quit_signal(int) {
    const int saved_errno = errno;
    const char byte = 0;
    (void)!::write(quit_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Before the loop runs nothing would ever handle a Quit, and start-up may be
// stuck (on a file that never ends, say): end at once instead.
void quit() {
    std::unique_lock lock(forwarding_mutex);
    if (forward_to) {
        forward_to->post(ui_event::Quit{});
        return;
    }
    lock.unlock();
    end_process(0);
}

}  // namespace

void catch_quit_signals() {
    if (::pipe2(quit_pipe, O_CLOEXEC) != 0) return;  // without the pipe the signals keep their default
    spawn_detached([] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(quit_pipe[0], &byte, 1);
            if (got == 1) quit();
            else if (got == 0 || errno != EINTR) return;
        }
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGTERM, &action, nullptr);
    (void)::sigaction(SIGINT, &action, nullptr);
}

void forward_quit_signals(EventProxy proxy) {
    const std::lock_guard lock(forwarding_mutex);
    forward_to = std::move(proxy);
}

}  // namespace sorvantel
