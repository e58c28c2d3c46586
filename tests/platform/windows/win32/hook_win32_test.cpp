// The hold-key hook end to end on Windows: the low-level keyboard hook feeds
// the hook state, which posts the worker's commands, while Wine's notepad has
// the focus and xdotool presses the keys.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "hook_beside_notepad.hpp"
#include "hotkey/hold_key.hpp"
#include "hotkey/hook.hpp"
#include "platform/windows/win32/key_injector.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using platform::KeyEvent;

using testing::ESCAPE;
using testing::F13;
using testing::RIGHT_ALT;

// Long past the display's auto-repeat delay.
constexpr const char* HELD_SECONDS = "1.2";

// Names the commands the listener posts, for comparison; any other kind reads as "other".
std::string command_name(const WorkerCommand& command) {
    if (std::holds_alternative<command::KeyDown>(command)) return "KeyDown";
    if (std::holds_alternative<command::KeyUp>(command)) return "KeyUp";
    if (std::holds_alternative<command::Cancel>(command)) return "Cancel";
    return "other";
}

// The hotkey listener for one hold key, its hook state fed by the hook.
class HotkeyBesideNotepad : public testing::HookBesideNotepad {
protected:
    void listen(std::string_view key_name) {
        const auto code = parse_hold_key(key_name);
        ASSERT_TRUE(code.has_value()) << code.error();
        // The hook's thread runs the listener with its own copy of the sender and the fixture's
        // shared hook state, until TearDown ends its message loop.
        start([this, code = *code, sender = sender_](platform::KeyboardMonitor& monitor) {
            auto ran = run_hotkey_listener(code, sender, monitor, state_);
            if (!ran) ADD_FAILURE() << ran.error();
        });
    }

    // The commands posted until the hook has had `last`; with how many times
    // it saw `last.key` go down.
    std::vector<std::string> posted_until(KeyEvent last, int* downs = nullptr) {
        // Once last is noted, the listener has finished handling it, so every command it caused is
        // already in the queue.
        const auto noted = noted_until(last);
        if (downs != nullptr)
            *downs = static_cast<int>(std::ranges::count_if(
                noted, [&](const KeyEvent& event) { return event.key == last.key && event.down; }));
        // A command of our own closes the list.
        (void)sender_.send(command::SwitchModel{"end"});
        std::vector<std::string> names;
        // Reads until the marker, which was sent after the listener's commands; a receive that
        // yields nothing also ends the list.
        while (auto command = receiver_.receive()) {
            if (std::holds_alternative<command::SwitchModel>(*command)) break;
            names.push_back(command_name(*command));
        }
        return names;
    }

    // Declared before the two references, which bind to its halves and so need it built first.
    std::pair<CommandSender, CommandReceiver> queue_ = make_command_queue();
    CommandSender& sender_ = queue_.first;
    CommandReceiver& receiver_ = queue_.second;
    // Passed by reference to the listener on the hook's thread.
    HookState state_;
};

struct HoldKeyCase {
    const char* name;
    const char* keycode;
};

void PrintTo(const HoldKeyCase& c, std::ostream* out) { *out << c.name; }

class EveryHoldKey : public HotkeyBesideNotepad, public ::testing::WithParamInterface<HoldKeyCase> {};

TEST_P(EveryHoldKey, HeldDownGivesOneKeyDownAndOneKeyUp) {
    listen(GetParam().name);
    // Holds the key past the auto-repeat delay before letting it go.
    ASSERT_TRUE(testing::xdotool({"keydown", GetParam().keycode, "sleep", HELD_SECONDS, "keyup", GetParam().keycode}));
    const auto code = parse_hold_key(GetParam().name).value();
    // The auto-repeated downs must post nothing more than one KeyDown and one KeyUp.
    EXPECT_EQ(posted_until({code, false}), (std::vector<std::string>{"KeyDown", "KeyUp"}));
}

// Each case pairs a name that parse_hold_key accepts with the keycode xdotool presses for it.
INSTANTIATE_TEST_SUITE_P(Keys, EveryHoldKey,
                         ::testing::Values(HoldKeyCase{"left_option", "64"}, HoldKeyCase{"right_option", RIGHT_ALT},
                                           HoldKeyCase{"left_command", "133"}, HoldKeyCase{"right_command", "134"},
                                           HoldKeyCase{"left_control", "37"}, HoldKeyCase{"right_control", "105"},
                                           HoldKeyCase{"f13", F13}, HoldKeyCase{"f14", "192"},
                                           HoldKeyCase{"f15", "193"}, HoldKeyCase{"f16", "194"},
                                           HoldKeyCase{"f17", "195"}, HoldKeyCase{"f18", "196"},
                                           HoldKeyCase{"f19", "197"}, HoldKeyCase{"f20", "198"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotkeyBesideNotepad, AutoRepeatPostsNothingMore) {
    listen("f13");
    ASSERT_TRUE(testing::xdotool({"keydown", F13, "sleep", HELD_SECONDS, "keyup", F13}));
    int downs = 0;
    EXPECT_EQ(posted_until({platform::KEY_F13, false}, &downs), (std::vector<std::string>{"KeyDown", "KeyUp"}));
    // At least three downs show that the display repeated the key, so the single KeyDown proves
    // the repeats were dropped.
    EXPECT_GE(downs, 3) << "no auto-repeat";
}

TEST_F(HotkeyBesideNotepad, EscWhileHeldCancelsThePressAndTheNextPressStartsAgain) {
    listen("right_option");
    // Holds right Alt across an Esc, releases it, presses Esc again, then gives right Alt a full
    // press. The first Esc cancels, the release and the second Esc post nothing, and the next
    // press brings a new KeyDown and KeyUp.
    ASSERT_TRUE(testing::xdotool({"keydown", RIGHT_ALT, "key", ESCAPE, "keyup", RIGHT_ALT, "key", ESCAPE,
                                  "key", RIGHT_ALT}));
    EXPECT_EQ(posted_until({platform::KEY_RIGHT_ALT, false}),
              (std::vector<std::string>{"KeyDown", "Cancel", "KeyDown", "KeyUp"}));
}

// Another program's keys, without our mark.
void send_keys(std::initializer_list<std::pair<WORD, DWORD>> keys) {
    std::vector<INPUT> inputs;
    for (const auto& [key, flags] : keys) {
        // Zeroed, so dwExtraInfo carries no mark.
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    }
    // All the keys must go in, or the test stops here.
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

struct OwnKeysCase {
    const char* name;
    const char* hold_key;
    std::vector<platform::KeyStroke> ours;
};

void PrintTo(const OwnKeysCase& c, std::ostream* out) { *out << c.name; }

class OwnKeys : public HotkeyBesideNotepad, public ::testing::WithParamInterface<OwnKeysCase> {};

// The keys we inject carry our mark; the same key from another program counts.
TEST_P(OwnKeys, AreNoPressOfTheHoldKey) {
    listen(GetParam().hold_key);
    const auto& ours = GetParam().ours;
    // Our keys go in first; inject returns how many went in.
    ASSERT_EQ(platform::win32::make_key_injector()->inject(ours), ours.size());
    const auto code = parse_hold_key(GetParam().hold_key).value();
    // Then the same hold key is pressed and released with no mark, as another program would.
    send_keys({{code, 0}, {code, KEYEVENTF_KEYUP}});
    // Only that unmarked press shows up, so the injected strokes posted nothing.
    EXPECT_EQ(posted_until({code, false}), (std::vector<std::string>{"KeyDown", "KeyUp"}));
}

// Each case injects strokes of the same kind as its hold key.
INSTANTIATE_TEST_SUITE_P(
    Injected, OwnKeys,
    ::testing::Values(OwnKeysCase{"ctrl_v",
                                  "left_control",
                                  {{platform::KEY_CONTROL, false},
                                   {platform::KEY_V, false},
                                   {platform::KEY_V, true},
                                   {platform::KEY_CONTROL, true}}},
                      // As the window's bring-to-front press of Alt.
                      OwnKeysCase{"left_alt", "left_alt",
                                  {{platform::KEY_LEFT_ALT, false}, {platform::KEY_LEFT_ALT, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotkeyBesideNotepad, AltGrsLeftControlBeforeRightAltChangesNothing) {
    // The hold key is right Alt; the left Control in front of it must neither start nor cancel a
    // press.
    listen("right_alt");
    // What an AltGr layout's right Alt key sends.
    send_keys({{VK_LCONTROL, 0},
               {VK_RMENU, KEYEVENTF_EXTENDEDKEY},
               {VK_RMENU, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP},
               {VK_LCONTROL, KEYEVENTF_KEYUP}});
    // Waits for left Control's release because it is the last key sent; only right Alt's press
    // posts commands.
    EXPECT_EQ(posted_until({platform::KEY_LEFT_CONTROL, false}), (std::vector<std::string>{"KeyDown", "KeyUp"}));
}

}  // namespace
}  // namespace sorvantel
