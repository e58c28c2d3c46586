/*
 * Tests parse_hold_key, which maps a hold-key name to a platform key code, and hold_key_label,
 * which turns a name into display text. Names must match exactly. Wrong case, a trailing space or
 * a name outside the table is refused with "unknown key name: " followed by the name. Labels use a
 * symbol for modifier keys and upper case for F-keys. Any other name has its underscores swapped
 * for spaces and is upper-cased with full Unicode rules.
 */
#include "hotkey/hold_key.hpp"

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

struct NameCase {
    std::string name;
    std::string key;
    std::optional<platform::KeyCode> code;  // nothing: an unknown name
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ParseHoldKey : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParseHoldKey, MapsExactNamesToKeyCodes) {
    auto parsed = parse_hold_key(GetParam().key);
    if (GetParam().code) {
        // Streams the error text so that a failed case shows why it was refused.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, *GetParam().code);
    } else {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), "unknown key name: " + GetParam().key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHoldKey,
    ::testing::Values(NameCase{"right_option", "right_option", 0xA5}, NameCase{"right_alt", "right_alt", 0xA5},
                      NameCase{"left_option", "left_option", 0xA4}, NameCase{"left_alt", "left_alt", 0xA4},
                      NameCase{"right_command", "right_command", 0x5C}, NameCase{"right_cmd", "right_cmd", 0x5C},
                      NameCase{"left_command", "left_command", 0x5B}, NameCase{"left_cmd", "left_cmd", 0x5B},
                      NameCase{"right_control", "right_control", 0xA3}, NameCase{"right_ctrl", "right_ctrl", 0xA3},
                      NameCase{"left_control", "left_control", 0xA2}, NameCase{"left_ctrl", "left_ctrl", 0xA2},
                      NameCase{"f13", "f13", 0x7C}, NameCase{"f16", "f16", 0x7F}, NameCase{"f20", "f20", 0x83},
                      NameCase{"upper_case_f13", "F13", std::nullopt},
                      NameCase{"mixed_case", "Right_Option", std::nullopt},
                      NameCase{"f21", "f21", std::nullopt}, NameCase{"f1", "f1", std::nullopt},
                      NameCase{"empty", "", std::nullopt},
                      NameCase{"trailing_space", "right_option ", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct LabelCase {
    std::string name;
    std::string key;
    std::string label;
    friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class HoldKeyLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HoldKeyLabel, ShowsTheKey) { EXPECT_EQ(hold_key_label(GetParam().key), GetParam().label); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldKeyLabel,
    ::testing::Values(LabelCase{"right_option", "right_option", "right \u2325"},
                      LabelCase{"right_alt", "right_alt", "right \u2325"},
                      LabelCase{"left_option", "left_option", "left \u2325"},
                      LabelCase{"left_cmd", "left_cmd", "left \u2318"},
                      LabelCase{"right_command", "right_command", "right \u2318"},
                      LabelCase{"left_ctrl", "left_ctrl", "left \u2303"},
                      LabelCase{"right_control", "right_control", "right \u2303"},
                      LabelCase{"f17", "f17", "F17"},
                      LabelCase{"outside_the_table", "caps_lock_key", "CAPS LOCK KEY"},
                      LabelCase{"full_unicode_upper_case", "stra\u00DFe_\u00E9", "STRASSE \u00C9"}),
    [](const auto& info) { return info.param.name; });

// Both labels end with ⌥, which is three bytes in UTF-8. "left " is 5 bytes plus 3, making 8, and
// "right " is 6 plus 3, making 9.
TEST(HoldKeyLabel, ByteLengthsOfTheOptionLabels) {
    EXPECT_EQ(hold_key_label("left_option").size(), 8u);
    EXPECT_EQ(hold_key_label("right_option").size(), 9u);
}

}  // namespace
}  // namespace sorvantel
