/*
 * Checks what the bare Windows keyboard hook reports while notepad has the focus: each hold key's
 * virtual-key code, repeated downs for a held key, keys still passed on to notepad, and keys from
 * our own injector left out. The local fixture serves the monitor with a handler that does
 * nothing, so the tests check only what NotingMonitor records, compared as Seen pairs of key and
 * direction.
 */
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "hook_beside_notepad.hpp"
#include "platform/windows/win32/key_injector.hpp"
#include "support/eventually.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using platform::KeyCode;

using testing::A;
using testing::ESCAPE;
using testing::F13;

// Key and direction only, compared field by field, so a test can write out its expected list.
struct Seen {
    KeyCode key;
    bool down;
    bool operator==(const Seen&) const = default;
};

// Printed in hexadecimal so a failing comparison shows the raw key codes.
void PrintTo(const Seen& seen, std::ostream* out) { *out << std::hex << "0x" << seen.key << (seen.down ? " down" : " up"); }

// The monitor alone, as the hotkey thread runs it; what it reports is collected.
class HookBesideNotepad : public testing::HookBesideNotepad {
protected:
    void SetUp() override {
        start([](platform::KeyboardMonitor& monitor) {
            // Does nothing with the events; the tests read them from the noting wrapper.
            auto ran = monitor.run([](const platform::KeyEvent&) {});
            if (!ran) ADD_FAILURE() << ran.error();
        });
    }

    // What the hook reports until `last` has come, at most a few seconds.
    std::vector<Seen> seen_until(Seen last) {
        std::vector<Seen> seen;
        for (const auto& event : noted_until({last.key, last.down})) seen.push_back({event.key, event.down});
        return seen;
    }
};

TEST_F(HookBesideNotepad, EveryHoldKeyArrivesWithItsVirtualKeyCode) {
    struct Case {
        const char* keycode;
        KeyCode key;
    };
    // Fourteen keycodes, each with the key code it must arrive as; the F-key cases count up from
    // F13 to F20.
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
        // Each press is awaited to its key-up before the next, so one case's events never mix into
        // another's.
        ASSERT_TRUE(testing::xdotool({"key", c.keycode}));
        EXPECT_EQ(seen_until({c.key, false}), (std::vector<Seen>{{c.key, true}, {c.key, false}}))
            << c.keycode;
    }
}

TEST_F(HookBesideNotepad, AHeldKeyRepeatsItsKeyDownsAndEndsWithOneKeyUp) {
    // Long past the server's auto-repeat delay.
    ASSERT_TRUE(testing::xdotool({"keydown", F13, "sleep", "1.5", "keyup", F13}));
    auto seen = seen_until({platform::KEY_F13, false});
    // Three or more events means at least two downs before the one up.
    ASSERT_GE(seen.size(), 3u) << "no auto-repeat";
    EXPECT_EQ(seen.back(), (Seen{platform::KEY_F13, false}));
    seen.pop_back();
    // Everything before the last event must be a repeated down.
    for (const auto& event : seen) EXPECT_EQ(event, (Seen{platform::KEY_F13, true}));
}

TEST_F(HookBesideNotepad, KeysStillReachTheFocusedApplication) {
    // A, Esc and A go in while F13 is held, all in one xdotool run.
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
    // The hook passes keys on, and only the two A presses type, giving "aa".
    EXPECT_TRUE(testing::eventually([&] { return (text = notepad_->text()) == "aa"; }, 10s, 20ms)) << text;
}

TEST_F(HookBesideNotepad, OurOwnInjectedKeysAreNotReportedButOtherProgramsKeysAre) {
    const std::array<platform::KeyStroke, 4> ctrl_v{{{platform::KEY_CONTROL, false},
                                                     {platform::KEY_V, false},
                                                     {platform::KEY_V, true},
                                                     {platform::KEY_CONTROL, true}}};
    // Our strokes go in first and must not be reported.
    ASSERT_EQ(platform::win32::make_key_injector()->inject(ctrl_v), ctrl_v.size());

    // Another program's F13, injected without our mark, follows our keys.
    std::array<INPUT, 2> others{};
    for (auto& input : others) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = platform::KEY_F13;
    }
    // The first stays a key-down; extra info is left zero, so neither stroke carries our mark.
    others[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(others.size(), others.data(), sizeof(INPUT)), others.size());
    // Only the other program's F13 is reported, though our Ctrl+V went in before it.
    EXPECT_EQ(seen_until({platform::KEY_F13, false}),
              (std::vector<Seen>{{platform::KEY_F13, true}, {platform::KEY_F13, false}}));
}

}  // namespace
}  // namespace sorvantel
