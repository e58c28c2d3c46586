#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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
// F13 to F19, in order.
constexpr int F13_KEYCODE = 191;
constexpr int MARKER_KEYS = 7;
// Only a broken listener takes this long to pass a marker on.
constexpr auto MARKER_LIMIT = 30s;

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testing::run_program(argv);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// The hook never posts a model switch: this one marks the place of a marker key.
const WorkerCommand MARKER = command::SwitchModel{"marker"};

// Passes events on to the hook and counts them, so the test knows when the
// real monitor is listening. After each press of the marker key it sends the
// marker down the queue, behind everything the hook posted for earlier keys.
class MarkingMonitor : public platform::KeyboardMonitor {
public:
    MarkingMonitor(platform::KeyCode marker_key, CommandSender sender)
        : marker_key_(marker_key), sender_(std::move(sender)) {}

    std::expected<void, std::string> run(const KeyHandler& on_key) override {
        return inner_->run([&](const platform::KeyEvent& event) {
            ++seen;
            on_key(event);
            if (event.key == marker_key_ && event.down) (void)sender_.send(MARKER);
        });
    }
    std::atomic<int> seen{0};

private:
    const platform::KeyCode marker_key_;
    const CommandSender sender_;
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
// the tests of this binary. Each pair has a marker key of its own (F13, F14,
// ...), so that the markers of one never count for another.
class Listener {
public:
    // The listener for `hold_key`, live and with nothing posted yet.
    static Listener& live(platform::KeyCode hold_key) {
        static std::mutex mutex;
        static std::map<platform::KeyCode, Listener*> listeners;
        std::lock_guard lock(mutex);
        auto& listener = listeners[hold_key];
        if (listener == nullptr) {
            const auto index = static_cast<int>(listeners.size()) - 1;
            if (index >= MARKER_KEYS) throw std::logic_error("no marker key left for another listener");
            listener = new Listener(hold_key, index);  // never freed: its threads never end
        }
        listener->wait_until_live();
        listener->clear();
        return *listener;
    }

    // Runs xdotool with `args` followed by a press of the marker key, and
    // gives what was posted for the keys sent since the last look. The X
    // server, the monitor and the queue keep the order of the keys, so once
    // the marker is through, so is every key before it.
    std::vector<std::string> posted_after(std::vector<std::string> args) {
        args.insert(args.end(), {"key", marker_keycode_});
        xdotool(args);
        const int expected = ++markers_sent_;
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(marked_.wait_for(lock, MARKER_LIMIT, [&] { return markers_seen_ >= expected; }))
            << "the marker key never came through";
        return std::exchange(posted_, {});
    }

    // What was posted for the keys sent since the last look.
    std::vector<std::string> posted() { return posted_after({}); }

    void clear() { (void)posted(); }

private:
    Listener(platform::KeyCode hold_key, int index)
        : marker_keycode_(std::to_string(F13_KEYCODE + index)),
          queue_(make_command_queue()),
          monitor_(static_cast<platform::KeyCode>(platform::KEY_F13 + index), queue_.first) {
        std::thread([this, hold_key, sender = std::move(queue_.first)]() mutable {
            auto ran = run_hotkey_listener(hold_key, std::move(sender), monitor_, state_);
            ADD_FAILURE() << "listener ended: " << (ran ? "" : ran.error());
        }).detach();
        std::thread([this, receiver = std::move(queue_.second)]() mutable {
            while (auto command = receiver.receive()) {
                std::lock_guard lock(mutex_);
                if (*command == MARKER) {
                    ++markers_seen_;
                    marked_.notify_all();
                } else {
                    posted_.push_back(command_name(*command));
                }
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

    const std::string marker_keycode_;
    std::pair<CommandSender, CommandReceiver> queue_;
    MarkingMonitor monitor_;
    HookState state_;
    int markers_sent_ = 0;  // by the test's thread only
    std::mutex mutex_;
    std::condition_variable marked_;
    int markers_seen_ = 0;            // under mutex_
    std::vector<std::string> posted_;  // under mutex_
};

// With the right Alt key as the hold key.
class HotkeyOnDisplay : public ::testing::Test {
protected:
    std::vector<std::string> posted_after(std::vector<std::string> args) {
        return listener_.posted_after(std::move(args));
    }

    Listener& listener_ = Listener::live(platform::KEY_RIGHT_ALT);
};

TEST_F(HotkeyOnDisplay, HoldingTheKeyGivesOneKeyDownAndOneKeyUp) {
    // Long enough for the server's auto-repeat (on by default) to fire many times.
    EXPECT_EQ(posted_after({"keydown", RIGHT_ALT_KEYCODE, "sleep", "1.5", "keyup", RIGHT_ALT_KEYCODE}),
              (std::vector<std::string>{"KeyDown", "KeyUp"}));
}

TEST_F(HotkeyOnDisplay, EscWhileHoldingCancelsAndTheNextPressStartsAgain) {
    EXPECT_EQ(posted_after({"keydown", RIGHT_ALT_KEYCODE, "key", ESCAPE_KEY, "keyup", RIGHT_ALT_KEYCODE, "key",
                            ESCAPE_KEY, "keydown", RIGHT_ALT_KEYCODE, "keyup", RIGHT_ALT_KEYCODE}),
              (std::vector<std::string>{"KeyDown", "Cancel", "KeyDown", "KeyUp"}));
}

TEST(HotkeyWithLeftControl, ThePastesOwnControlKeyPostsNothing) {
    Listener& listener = Listener::live(platform::KEY_LEFT_CONTROL);
    ASSERT_EQ(listener.posted_after({"keydown", "Control_L", "keyup", "Control_L"}),
              (std::vector<std::string>{"KeyDown", "KeyUp"}))
        << "the left Control key is not watched";

    auto keys = platform::x11::make_key_injector(platform::KEY_LEFT_CONTROL);
    const std::array<platform::KeyStroke, 4> ctrl_v{{{platform::KEY_CONTROL, false},
                                                     {platform::KEY_V, false},
                                                     {platform::KEY_V, true},
                                                     {platform::KEY_CONTROL, true}}};
    // The injection waits for the server's answer, so the marker comes after its keys.
    ASSERT_EQ(keys->inject(ctrl_v), ctrl_v.size());
    EXPECT_EQ(listener.posted(), std::vector<std::string>{});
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
