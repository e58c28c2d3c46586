#include "main/quit_signals.hpp"

#include <mutex>
#include <optional>

#include "base/end_process.hpp"
#include "base/quit_requests.hpp"

namespace sorvantel {
namespace {

// Where a request goes once the event loop is about to run.
std::mutex forwarding_mutex;
std::optional<EventProxy> forward_to;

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

void catch_quit_signals() { catch_quit_requests(quit); }

void forward_quit_signals(EventProxy proxy) {
    const std::lock_guard lock(forwarding_mutex);
    forward_to = std::move(proxy);
}

}  // namespace sorvantel
