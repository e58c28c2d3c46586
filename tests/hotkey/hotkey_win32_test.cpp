/*
 * Drives the Win32 keyboard monitor inside a Wine desktop. The fixture starts a focused notepad,
 * runs the monitor on a thread of its own and collects each reported key as a Seen. Keys are typed
 * with xdotool through the X server, so they reach the hook as Wine translates them. Each test
 * drains the collected events with take, or with seen_until, which polls until a given event has
 * come. The last test checks the HRESULT conversion and the error text used to describe a failed
 * hook install.
 */
#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/win32/key_injector.hpp"
#include "platform/windows/win32/keyboard_monitor.hpp"
#include "platform/windows/win32/windows_error.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using platform::KeyCode;

// Keys by their keycodes in the test display's keymap (scripts/wine-desktop),
// which Wine turns into virtual-key codes; Esc by its key symbol (xdotool
// reads a single digit as a symbol).
constexpr const char* SHIFT = "50";
constexpr const char* ESCAPE = "Escape";
constexpr const char* A = "38";
constexpr const char* F13 = "191";

struct Seen {
    KeyCode key;
    bool down;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a mismatched event as its hex key code and direction instead of raw bytes.
void PrintTo(const Seen& seen, std::ostream* out) { *out << std::hex << "0x" << seen.key << (seen.down ? " down" : " up"); }

// The monitor on a thread of its own, as the hotkey thread runs it, beside
// Wine's notepad with the focus; what it reports is collected.
class HookBesideNotepad : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits up to 30 s for notepad to hold the focus, since
        // KeysStillReachTheFocusedApplication reads the text typed into it.
        notepad_ = testing::Notepad::start_focused(30s);
        ASSERT_NE(notepad_, nullptr) << "notepad never had the focus";
        // The thread stores its own ID before anything else so TearDown can post WM_QUIT to it;
        // run stays on this thread until then and reports each key through the callback.
        thread_ = std::thread([this] {
            thread_id_ = GetCurrentThreadId();
            auto ran = monitor_->run([this](const platform::KeyEvent& event) {
                // The callback runs on the hook thread while the tests read seen_ from the main
                // thread, hence the lock.
                std::lock_guard lock(mutex_);
                seen_.push_back({event.key, event.down});
            });
            // A run that returns an error is turned into a test failure with its text, since the
            // thread cannot assert.
            if (!ran) ADD_FAILURE() << ran.error();
        });
        // Shift is no hold key: once it is reported the hook is live.
        const bool live = testing::eventually(
            [&] {
                // Each attempt first checks for any report and otherwise presses Shift again,
                // retrying every 100 ms for up to 20 s.
                if (!take().empty()) return true;
                (void)testing::xdotool({"key", SHIFT});
                return false;
            },
            20s, 100ms);
        ASSERT_TRUE(live) << "the hook never reported a key";
        std::this_thread::sleep_for(200ms);  // the probe's last events on their way
        (void)take();
    }

    // Stops the hook thread. If SetUp returned before starting it, the thread is not joinable and
    // nothing happens; otherwise the wait below holds off until the thread has stored its ID,
    // since posting to ID 0 would reach no thread.
    void TearDown() override {
        while (thread_id_ == 0 && thread_.joinable()) std::this_thread::sleep_for(10ms);
        if (thread_.joinable()) {
            // WM_QUIT goes to the hook thread's queue; join returns only once run has ended on it.
            PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }

    // Moves out everything reported so far and leaves seen_ empty, so each call returns only
    // events newer than the previous call.
    std::vector<Seen> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

    // What the hook reports until `last` has come, at most a few seconds.
    std::vector<Seen> seen_until(Seen last) {
        std::vector<Seen> all;
        (void)testing::eventually(
            [&] {
                auto more = take();
                all.insert(all.end(), more.begin(), more.end());
                // Stops on the first poll whose gathered events end with `last`.
                return !all.empty() && all.back() == last;
            },
            10s, 20ms);
        // If `last` never comes, whatever arrived within 10 s is returned, so the test's
        // comparison fails instead of hanging.
        return all;
    }

    std::unique_ptr<testing::Notepad> notepad_;
    // Created with the fixture, before SetUp starts the thread that runs it.
    std::unique_ptr<platform::KeyboardMonitor> monitor_ = platform::win32::make_keyboard_monitor();
    std::thread thread_;
    // Atomic because the hook thread writes it while TearDown polls it; 0 means not yet known.
    std::atomic<DWORD> thread_id_{0};
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Each hold key is typed once, down then up, and must come back as exactly that pair with the
// expected virtual-key code; keycodes 191 to 198 run through KEY_F13 to KEY_F20 in order.
TEST_F(HookBesideNotepad, EveryHoldKeyArrivesWithItsVirtualKeyCode) {
    struct Case {
        const char* keycode;
        KeyCode key;
    };
    const std::array<Case, 14> cases{{
        {"64", platform::KEY_LEFT_ALT},
        {"108", platform::KEY_RIGHT_ALT},
        {"133", platform::KEY_LEFT_WIN},
        {"134", platform::KEY_RIGHT_WIN},
        {"37", platform::KEY_LEFT_CONTROL},
        {"105", platform::KEY_RIGHT_CONTROL},
        {"191", platform::KEY_F13 + 0},
        {"192", platform::KEY_F13 + 1},
        {"193", platform::KEY_F13 + 2},
        {"194", platform::KEY_F13 + 3},
        {"195", platform::KEY_F13 + 4},
        {"196", platform::KEY_F13 + 5},
        {"197", platform::KEY_F13 + 6},
        {"198", platform::KEY_F20},
    }};
    for (const auto& c : cases) {
        ASSERT_TRUE(testing::xdotool({"key", c.keycode}));
        // Waiting for each case's own key-up keeps one case's events out of the next case's list.
        EXPECT_EQ(seen_until({c.key, false}), (std::vector<Seen>{{c.key, true}, {c.key, false}}))
            << c.keycode;
    }
}

// Holding F13 for 1.5 s makes the server repeat it: each repeat must be reported as another
// key-down, and only the final release as a key-up.
TEST_F(HookBesideNotepad, AHeldKeyRepeatsItsKeyDownsAndEndsWithOneKeyUp) {
    // Long past the server's auto-repeat delay.
    ASSERT_TRUE(testing::xdotool({"keydown", F13, "sleep", "1.5", "keyup", F13}));
    auto seen = seen_until({platform::KEY_F13, false});
    // Three events at least: the first key-down, one repeat and the key-up.
    ASSERT_GE(seen.size(), 3u) << "no auto-repeat";
    EXPECT_EQ(seen.back(), (Seen{platform::KEY_F13, false}));
    seen.pop_back();
    for (const auto& event : seen) EXPECT_EQ(event, (Seen{platform::KEY_F13, true}));
}

// While F13 is held, A, Esc and A are typed. The hook must report all of them in order and still
// pass them on, so notepad ends up with the two letters and Esc adds nothing.
TEST_F(HookBesideNotepad, KeysStillReachTheFocusedApplication) {
    ASSERT_TRUE(testing::xdotool({"keydown", F13, "key", A, "key", ESCAPE, "key", A,
                                  "keyup", F13}));
    EXPECT_EQ(seen_until({platform::KEY_F13, false}),
              (std::vector<Seen>{{platform::KEY_F13, true},
                                 {0x41, true},
                                 {0x41, false},
                                 {platform::KEY_ESCAPE, true},
                                 {platform::KEY_ESCAPE, false},
                                 {0x41, true},
                                 {0x41, false},
                                 {platform::KEY_F13, false}}));
    std::string text;
    // text keeps the last value read, so a failure prints what notepad held.
    EXPECT_TRUE(testing::eventually([&] { return (text = notepad_->text()) == "aa"; }, 10s, 20ms)) << text;
}

// Strokes sent by the key injector are left out of the reports, while plain SendInput keys are
// reported.
TEST_F(HookBesideNotepad, OurOwnInjectedKeysAreNotReportedButOtherProgramsKeysAre) {
    const std::array<platform::KeyStroke, 4> ctrl_v{{{platform::KEY_CONTROL, false},
                                                     {platform::KEY_V, false},
                                                     {platform::KEY_V, true},
                                                     {platform::KEY_CONTROL, true}}};
    // inject returns how many strokes went in, and all four must.
    ASSERT_EQ(platform::win32::make_key_injector()->inject(ctrl_v), ctrl_v.size());

    // Another program's F13, injected without our mark, follows our keys.
    std::array<INPUT, 2> others{};
    // The array was value-initialised, so scan code, time and extra info stay zero; only the
    // second input is a release.
    for (auto& input : others) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = platform::KEY_F13;
    }
    others[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // The foreign F13 is sent after Ctrl+V, so once its key-up arrives, any report of the injected
    // keys would already be in the list; the lone F13 pair shows they were left out.
    ASSERT_EQ(SendInput(others.size(), others.data(), sizeof(INPUT)), others.size());
    EXPECT_EQ(seen_until({platform::KEY_F13, false}),
              (std::vector<Seen>{{platform::KEY_F13, true}, {platform::KEY_F13, false}}));
}

// A positive Win32 code keeps its low 16 bits under 0x8007, so 5 becomes 0x80070005 and 0x12345
// becomes 0x80072345; zero stays zero, and a value whose top bit is already set passes unchanged.
TEST(HookInstallError, ShowsTheSystemsMessageAndTheHresult) {
    using platform::win32::hresult_from_win32;
    using platform::win32::windows_error_text;
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(ERROR_ACCESS_DENIED)), 0x80070005u);
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x12345)), 0x80072345u) << "only the low 16 bits";
    EXPECT_EQ(hresult_from_win32(0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x80004005)), 0x80004005u) << "already an HRESULT";

    // The text ends with the HRESULT in parentheses after the system's message; for a code with no
    // message, 0 or 0xA0FF1234 here, only the eight hex digits remain.
    const std::string denied = windows_error_text(hresult_from_win32(ERROR_ACCESS_DENIED));
    const std::string code = " (0x80070005)";
    ASSERT_GT(denied.size(), code.size()) << denied;
    EXPECT_EQ(denied.substr(denied.size() - code.size()), code) << denied;
    EXPECT_EQ(windows_error_text(0), "0x00000000");
    EXPECT_EQ(windows_error_text(static_cast<std::int32_t>(0xA0FF1234u)), "0xA0FF1234") << "no system message";
}

}  // namespace
}  // namespace sorvantel
