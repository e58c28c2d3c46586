/*
 * Runs the real Windows keyboard monitor behind a wrapper that records each event after its
 * handler has run, and starts that monitor on a thread of its own beside a focused notepad. start
 * presses Shift until something is recorded, then drains with Right Shift, so it returns once the
 * hook is live and its backlog is gone. noted_until then collects events up to a given one, and
 * TearDown ends the thread's message loop with WM_QUIT.
 */
#include "hook_beside_notepad.hpp"

#include <chrono>
#include <optional>

#include "platform/windows/win32/keyboard_monitor.hpp"
#include "support/eventually.hpp"

namespace sorvantel::testing {

using namespace std::chrono_literals;

std::expected<void, std::string> NotingMonitor::run(const KeyHandler& on_key) {
    // The real monitor is made on the thread that runs it, which is the thread start creates.
    inner_ = platform::win32::make_keyboard_monitor();
    return inner_->run([&](const platform::KeyEvent& event) {
        // The handler runs before the event is recorded, so once a key is recorded its effects are
        // done.
        on_key(event);
        std::lock_guard lock(mutex_);
        noted_.push_back(event);
    });
}

std::vector<platform::KeyEvent> NotingMonitor::take() {
    std::lock_guard lock(mutex_);
    // Hands over everything recorded so far and leaves the list empty.
    return std::exchange(noted_, {});
}

void HookBesideNotepad::start(std::function<void(platform::KeyboardMonitor&)> serve) {
    notepad_ = Notepad::start_focused(30s);
    ASSERT_NE(notepad_, nullptr) << "notepad never had the focus";
    thread_ = std::thread([this, serve = std::move(serve)] {
        // Stored before serving, so TearDown knows which thread's queue gets WM_QUIT.
        thread_id_ = GetCurrentThreadId();
        serve(monitor_);
    });
    // Shift is no hold key: once it is noted the hook is live.
    std::optional<platform::KeyCode> probe;
    const bool live = eventually(
        [&] {
            if (const auto noted = monitor_.take(); !noted.empty()) probe = noted.front().key;
            if (probe) return true;
            (void)xdotool({"key", SHIFT});
            return false;
        },
        20s, 100ms);
    ASSERT_TRUE(live) << "the hook never reported a key";
    // Another key behind the probes, which X delivers in order: once it is
    // let go, the last probe has come too.
    ASSERT_TRUE(xdotool({"key", RIGHT_SHIFT}));
    const bool drained = eventually(
        [&] {
            // Each take discards what it returns, so the probes' leftover events are dropped here.
            for (const auto& event : monitor_.take())
                if (event.key != *probe && !event.down) return true;
            return false;
        },
        10s, 20ms);
    ASSERT_TRUE(drained) << "the key behind the probes never came";
}

void HookBesideNotepad::TearDown() {
    while (thread_id_ == 0 && thread_.joinable()) std::this_thread::sleep_for(10ms);
    if (thread_.joinable()) {
        // WM_QUIT ends the thread's message loop, which ends the monitor's run and the thread.
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

std::vector<platform::KeyEvent> HookBesideNotepad::noted_until(platform::KeyEvent last) {
    std::vector<platform::KeyEvent> noted;
    const bool arrived = eventually(
        [&] {
            auto more = monitor_.take();
            noted.insert(noted.end(), more.begin(), more.end());
            // Matches the key and direction of the newest event gathered; earlier events are kept,
            // and all of them are returned even after a timeout.
            return !noted.empty() && noted.back().key == last.key && noted.back().down == last.down;
        },
        10s, 20ms);
    EXPECT_TRUE(arrived) << "the last key never came";
    return noted;
}

}  // namespace sorvantel::testing
