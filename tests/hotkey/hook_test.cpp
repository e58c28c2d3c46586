/*
 * Tests the keyboard hook. Once installed with a hold key and the sending end of a command queue,
 * HookState turns key events into KeyDown, KeyUp and Cancel commands. The Hook cases feed a list
 * of events and destroy the state so its sender goes away. They then drain the receiver and
 * compare command names. Other tests cover events before install and a receiver that is gone. They
 * also cover a refused second run_hotkey_listener, and hotkey_thread_main both reporting a monitor
 * that fails to start and returning quietly.
 */
#include "hotkey/hook.hpp"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/recent_events.hpp"
#include "doubles/fake_platform.hpp"

namespace sorvantel {
namespace {

using platform::KeyEvent;

constexpr platform::KeyCode HOLD = platform::KEY_RIGHT_ALT;
constexpr platform::KeyCode OTHER = 0x41;

KeyEvent down(platform::KeyCode key) { return {key, true}; }
KeyEvent up(platform::KeyCode key) { return {key, false}; }

// Maps each command alternative to its name so that sequences compare as strings. Any alternative
// not listed falls through to "SwitchModel".
std::string command_name(const WorkerCommand& command) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::KeyDown>) return "KeyDown";
            else if constexpr (std::is_same_v<C, command::KeyUp>) return "KeyUp";
            else if constexpr (std::is_same_v<C, command::Cancel>) return "Cancel";
            else return "SwitchModel";
        },
        command);
}

// Everything sent, once every sending end is gone.
std::vector<std::string> drain(CommandReceiver& receiver) {
    std::vector<std::string> out;
    while (auto command = receiver.receive()) out.push_back(command_name(*command));
    return out;
}

std::vector<KeyEvent> repeated(KeyEvent event, int times) { return std::vector<KeyEvent>(times, event); }

std::vector<KeyEvent> concat(std::initializer_list<std::vector<KeyEvent>> parts) {
    std::vector<KeyEvent> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct HookCase {
    std::string name;
    std::vector<KeyEvent> events;
    std::vector<std::string> posted;
    friend void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }
};

class Hook : public ::testing::TestWithParam<HookCase> {};

TEST_P(Hook, PostsCommandsForTheHoldKeyAndEsc) {
    auto [sender, receiver] = make_command_queue();
    {
        HookState state;
        ASSERT_TRUE(state.install(HOLD, std::move(sender)));
        for (const auto& event : GetParam().events) state.on_key(event);
    }
    EXPECT_EQ(drain(receiver), GetParam().posted);
}

// 60 repeated presses post a single KeyDown. Esc while the hold key is down posts Cancel, and the
// rest of that press then posts nothing. Esc alone, or an Esc release during a hold, does nothing.
// A release with no seen press posts nothing. Other keys, including the other Alt, post nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hook,
    ::testing::Values(
        HookCase{"press_and_release", {down(HOLD), up(HOLD)}, {"KeyDown", "KeyUp"}},
        HookCase{"auto_repeat_posts_one_key_down", concat({repeated(down(HOLD), 60), {up(HOLD)}}), {"KeyDown", "KeyUp"}},
        HookCase{"two_presses", {down(HOLD), up(HOLD), down(HOLD), up(HOLD)}, {"KeyDown", "KeyUp", "KeyDown", "KeyUp"}},
        HookCase{"esc_while_held_cancels_the_press",
                 {down(HOLD), down(platform::KEY_ESCAPE), up(platform::KEY_ESCAPE), down(HOLD),
                  down(platform::KEY_ESCAPE), up(HOLD)},
                 {"KeyDown", "Cancel"}},
        HookCase{"next_press_after_cancel_starts_again",
                 {down(HOLD), down(platform::KEY_ESCAPE), up(HOLD), down(HOLD), up(HOLD)},
                 {"KeyDown", "Cancel", "KeyDown", "KeyUp"}},
        HookCase{"esc_without_hold_key", {down(platform::KEY_ESCAPE), up(platform::KEY_ESCAPE)}, {}},
        HookCase{"esc_release_while_held", {down(HOLD), up(platform::KEY_ESCAPE), up(HOLD)}, {"KeyDown", "KeyUp"}},
        HookCase{"release_of_a_key_down_before_install", {up(HOLD)}, {}},
        HookCase{"other_keys_change_nothing", {down(HOLD), down(OTHER), up(OTHER), up(HOLD), down(OTHER)},
                 {"KeyDown", "KeyUp"}},
        HookCase{"other_modifier_is_not_the_hold_key", {down(platform::KEY_LEFT_ALT), up(platform::KEY_LEFT_ALT)}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(HookState, IgnoresKeysUntilInstalled) {
    HookState state;
    // This state is never installed, so the press must have no effect.
    state.on_key(down(HOLD));
    auto [sender, receiver] = make_command_queue();
    {
        HookState installed;
        installed.on_key(down(HOLD));  // a press before install is not seen as held
        ASSERT_TRUE(installed.install(HOLD, std::move(sender)));
        // The release of a press seen before install posts nothing, like the table row for a lone
        // release.
        installed.on_key(up(HOLD));
    }
    EXPECT_TRUE(drain(receiver).empty());
}

TEST(HookState, PostToAGoneWorkerIsIgnored) {
    auto [sender, receiver] = make_command_queue();
    HookState state;
    ASSERT_TRUE(state.install(HOLD, std::move(sender)));
    { CommandReceiver gone = std::move(receiver); }
    state.on_key(down(HOLD));
    state.on_key(up(HOLD));
}

TEST(HotkeyListener, SecondListenerIsRefusedAndTheFirstKeepsWorking) {
    auto [first_sender, first_receiver] = make_command_queue();
    auto [second_sender, second_receiver] = make_command_queue();
    {
        HookState state;
        testing::FakeKeyboardMonitor monitor;
        monitor.events = {down(HOLD), up(HOLD)};
        // The first listener runs over the monitor's two events, posting KeyDown and KeyUp, and
        // hands its hold key to the monitor.
        ASSERT_TRUE(run_hotkey_listener(HOLD, std::move(first_sender), monitor, state).has_value());
        EXPECT_EQ(monitor.hold_key, HOLD) << "the monitor keeps the hold key's own press from acting";

        monitor.events = {down(platform::KEY_LEFT_ALT)};
        // With the same state, the second install is refused and the monitor keeps the first hold
        // key.
        auto second = run_hotkey_listener(platform::KEY_LEFT_ALT, std::move(second_sender), monitor, state);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), "hotkey listener already installed");
        EXPECT_EQ(monitor.hold_key, HOLD);

        // The refused sender was released: its queue ends at once.
        auto ended = std::async(std::launch::async, [&] { return second_receiver.receive(); });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_FALSE(ended.get().has_value());

        // The first listener's sender still works after the refusal, giving the third command,
        // KeyDown.
        state.on_key(down(HOLD));
    }
    EXPECT_EQ(drain(first_receiver), (std::vector<std::string>{"KeyDown", "KeyUp", "KeyDown"}));
}

TEST(HotkeyThread, ReportsAHookThatCannotBeInstalled) {
    const std::string error = "could not install keyboard hook: cannot open display :99";
    std::vector<UiEvent> posted;
    bool recorded_before_post = false;
    // Checks, when the status is posted, that the failure is already the last recent event. This
    // makes log-then-post part of the contract.
    EventProxy proxy([&](UiEvent event) {
        auto events = recent_events().snapshot();
        recorded_before_post = !events.empty() && events.back() == "hotkey listener failed: " + error;
        posted.push_back(std::move(event));
        return true;
    });
    auto monitor = std::make_unique<testing::FakeKeyboardMonitor>();
    // The monitor's start fails with this text. It should come back behind "could not install
    // keyboard hook: " on stderr, in recent events, and in the posted Status.
    monitor->start_error = "cannot open display :99";
    auto [sender, receiver] = make_command_queue();
    HookState state;

    ::testing::internal::CaptureStderr();
    // Must return after reporting instead of waiting on events.
    hotkey_thread_main(std::move(sender), proxy, HOLD, std::move(monitor), state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), error + "\n");

    EXPECT_TRUE(recorded_before_post);
    EXPECT_EQ(posted, (std::vector<UiEvent>{ui_event::Status{"Hotkey blocked: " + error}}));
}

TEST(HotkeyThread, EndsQuietlyWhenTheEventSourceEnds) {
    std::vector<UiEvent> posted;
    EventProxy proxy([&](UiEvent event) {
        posted.push_back(std::move(event));
        return true;
    });
    auto [sender, receiver] = make_command_queue();
    HookState state;
    ::testing::internal::CaptureStderr();
    // With a default FakeKeyboardMonitor the thread must return with nothing on stderr and nothing
    // posted.
    hotkey_thread_main(std::move(sender), proxy, HOLD, std::make_unique<testing::FakeKeyboardMonitor>(), state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace sorvantel
