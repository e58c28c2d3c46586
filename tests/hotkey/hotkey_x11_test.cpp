#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hotkey/hook.hpp"
#include "platform/linux/x11/key_injector.hpp"
#include "platform/linux/x11/keyboard_monitor.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

// Keys by their keycodes in Xvfb's evdev keymap; Esc by its key symbol (xdotool
// reads a single digit as a symbol).
constexpr const char* RIGHT_ALT_KEYCODE = "108";
constexpr const char* ESCAPE_KEY = "Escape";
constexpr const char* F20_KEYCODE = "198";

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testing::run_program(argv);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Passes events on to the hook and counts them, so the test knows when the
// real monitor is listening.
class CountingMonitor : public platform::KeyboardMonitor {
public:
    std::expected<void, std::string> run(const KeyHandler& on_key) override {
        return inner_->run([&](const platform::KeyEvent& event) {
            ++seen;
            on_key(event);
        });
    }
    std::atomic<int> seen{0};

private:
    std::unique_ptr<platform::KeyboardMonitor> inner_ = platform::x11::make_keyboard_monitor();
};

std::string command_name(const WorkerCommand& command) {
    if (std::holds_alternative<command::KeyDown>(command)) return "KeyDown";
    if (std::holds_alternative<command::KeyUp>(command)) return "KeyUp";
    if (std::holds_alternative<command::Cancel>(command)) return "Cancel";
    return "SwitchModel";
}

// A hotkey thread on this test's own display and a collector of what it
// posts. Both run until the process ends, as in the program, so they live
// beside the tests rather than inside one: one pair per hold key, shared by
// the tests of this binary.
class Listener {
public:
    // The listener for `hold_key`, live and with nothing posted yet.
    static Listener& live(platform::KeyCode hold_key) {
        static std::mutex mutex;
        static std::map<platform::KeyCode, Listener*> listeners;
        std::lock_guard lock(mutex);
        auto& listener = listeners[hold_key];
        if (listener == nullptr) listener = new Listener(hold_key);  // never freed: its threads never end
        listener->wait_until_live();
        listener->clear();
        return *listener;
    }

    std::vector<std::string> posted_after_settling() {
        std::this_thread::sleep_for(300ms);
        std::lock_guard lock(mutex_);
        return posted_;
    }

    void clear() {
        std::this_thread::sleep_for(100ms);  // keys of an earlier step still on their way
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

private:
    explicit Listener(platform::KeyCode hold_key) {
        auto [sender, receiver] = make_command_queue();
        std::thread([this, hold_key, sender = std::move(sender)]() mutable {
            auto ran = run_hotkey_listener(hold_key, std::move(sender), monitor_, state_);
            ADD_FAILURE() << "listener ended: " << (ran ? "" : ran.error());
        }).detach();
        std::thread([this, receiver = std::move(receiver)]() mutable {
            while (auto command = receiver.receive()) {
                std::lock_guard lock(mutex_);
                posted_.push_back(command_name(*command));
            }
        }).detach();
    }

    // F20 is watched but is no hold key of these tests: it shows the monitor is live.
    void wait_until_live() {
        (void)testing::eventually(
            [&] {
                if (monitor_.seen > 0) return true;
                xdotool({"key", F20_KEYCODE});
                return false;
            },
            10s, 50ms);
        ASSERT_GT(monitor_.seen, 0) << "the keyboard monitor never reported a key";
    }

    CountingMonitor monitor_;
    HookState state_;
    std::mutex mutex_;
    std::vector<std::string> posted_;
};

// With the right Alt key as the hold key.
class HotkeyOnDisplay : public ::testing::Test {
protected:
    std::vector<std::string> posted_after_settling() { return listener_.posted_after_settling(); }

    Listener& listener_ = Listener::live(platform::KEY_RIGHT_ALT);
};

TEST_F(HotkeyOnDisplay, HoldingTheKeyGivesOneKeyDownAndOneKeyUp) {
    // Long enough for the server's auto-repeat (on by default) to fire many times.
    xdotool({"keydown", RIGHT_ALT_KEYCODE, "sleep", "1.5", "keyup", RIGHT_ALT_KEYCODE});
    EXPECT_EQ(posted_after_settling(), (std::vector<std::string>{"KeyDown", "KeyUp"}));
}

TEST_F(HotkeyOnDisplay, EscWhileHoldingCancelsAndTheNextPressStartsAgain) {
    xdotool({"keydown", RIGHT_ALT_KEYCODE, "sleep", "0.2", "key", ESCAPE_KEY, "sleep", "0.2", "keyup",
             RIGHT_ALT_KEYCODE, "sleep", "0.2", "key", ESCAPE_KEY, "keydown", RIGHT_ALT_KEYCODE, "sleep", "0.2",
             "keyup", RIGHT_ALT_KEYCODE});
    EXPECT_EQ(posted_after_settling(), (std::vector<std::string>{"KeyDown", "Cancel", "KeyDown", "KeyUp"}));
}

TEST(HotkeyWithLeftControl, ThePastesOwnControlKeyPostsNothing) {
    Listener& listener = Listener::live(platform::KEY_LEFT_CONTROL);
    xdotool({"keydown", "Control_L", "keyup", "Control_L"});
    ASSERT_EQ(listener.posted_after_settling(), (std::vector<std::string>{"KeyDown", "KeyUp"}))
        << "the left Control key is not watched";
    listener.clear();

    auto keys = platform::x11::make_key_injector(platform::KEY_LEFT_CONTROL);
    const std::array<platform::KeyStroke, 4> ctrl_v{{{platform::KEY_CONTROL, false},
                                                     {platform::KEY_V, false},
                                                     {platform::KEY_V, true},
                                                     {platform::KEY_CONTROL, true}}};
    ASSERT_EQ(keys->inject(ctrl_v), ctrl_v.size());
    EXPECT_EQ(listener.posted_after_settling(), std::vector<std::string>{});
}

TEST(HotkeyWithoutDisplay, ReportsTheReason) {
    testing::ScopedEnv display("DISPLAY", ":424242");
    auto [sender, receiver] = make_command_queue();
    HookState state;
    auto monitor = platform::x11::make_keyboard_monitor();
    auto ran = run_hotkey_listener(platform::KEY_RIGHT_ALT, std::move(sender), *monitor, state);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "could not install keyboard hook: cannot connect to the X display \":424242\"");
}

}  // namespace
}  // namespace sorvantel
