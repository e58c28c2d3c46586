#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/keyboard_monitor.hpp"
#include "support/wine_desktop.hpp"

namespace sorvantel::testing {

// Keys by their keycodes in the test display's keymap (scripts/wine-desktop),
// which Wine turns into virtual-key codes; Esc by its key symbol (xdotool
// reads a single digit as a symbol).
inline constexpr const char* SHIFT = "50";
inline constexpr const char* RIGHT_SHIFT = "62";
inline constexpr const char* A = "38";
inline constexpr const char* RIGHT_ALT = "108";
inline constexpr const char* F13 = "191";
inline constexpr const char* ESCAPE = "Escape";

// Passes every key on and then notes it, so that once a key is noted,
// whatever its handler did with it is done.
class NotingMonitor : public platform::KeyboardMonitor {
public:
    std::expected<void, std::string> run(const KeyHandler& on_key) override;
    std::vector<platform::KeyEvent> take();

private:
    std::unique_ptr<platform::KeyboardMonitor> inner_;
    std::mutex mutex_;
    std::vector<platform::KeyEvent> noted_;
};

// The Windows keyboard hook on a thread of its own, as the hotkey thread
// serves it, beside Wine's notepad with the focus.
class HookBesideNotepad : public ::testing::Test {
protected:
    // Starts notepad, then `serve` on the hook's thread with the noting
    // monitor (it runs the monitor until the thread's message loop ends), and
    // returns once the hook reports keys.
    void start(std::function<void(platform::KeyboardMonitor&)> serve);
    void TearDown() override;

    // The keys noted until `last` has come, at most a few seconds.
    std::vector<platform::KeyEvent> noted_until(platform::KeyEvent last);

    std::unique_ptr<Notepad> notepad_;
    NotingMonitor monitor_;

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
};

}  // namespace sorvantel::testing
