/*
 * Checks menu_label against a table of cases through one parameterised test. Underscores come back
 * doubled, and text of up to 60 characters is kept whole. Longer text is cut to 59 code points
 * plus an ellipsis, and invalid UTF-8 becomes U+FFFD.
 */
#include "platform/linux/gtk/menu_label.hpp"

#include <gtest/gtest.h>

namespace sorvantel::platform::gtk {
namespace {

struct LabelCase {
    std::string name;
    std::string text;
    std::string label;
    // Prints only the case name, so a failure names its case instead of dumping the strings.
    friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class MenuLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(MenuLabel, KeepsUnderscoresAndShortensLongTexts) {
    EXPECT_EQ(menu_label(GetParam().text), GetParam().label);
}

const std::string SIXTY(60, 'a');

INSTANTIATE_TEST_SUITE_P(
    Tray, MenuLabel,
    ::testing::Values(
        LabelCase{"plain", "Open Sorvantel", "Open Sorvantel"},
        LabelCase{"underscores_doubled", "/home/jane_doe: MODEL__HOST", "/home/jane__doe: MODEL____HOST"},
        LabelCase{"sixty_characters_whole", SIXTY, SIXTY},
        LabelCase{"longer_cut_to_sixty_with_an_ellipsis", SIXTY + "b", std::string(59, 'a') + "\u2026"},
        // Characters, not bytes: 61 two-byte letters keep 59 of them whole.
        LabelCase{"counts_characters", [] {
                      std::string s;
                      for (int i = 0; i < 61; ++i) s += "\u00e9";
                      return s;
                  }(),
                  [] {
                      std::string s;
                      for (int i = 0; i < 59; ++i) s += "\u00e9";
                      return s + "\u2026";
                  }()},
        LabelCase{"underscore_kept_in_the_shortened_part", "a_" + SIXTY, "a__" + std::string(57, 'a') + "\u2026"},
        LabelCase{"broken_utf8_replaced", "mic \xff", "mic \xef\xbf\xbd"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel::platform::gtk
