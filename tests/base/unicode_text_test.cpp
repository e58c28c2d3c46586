/*
 * Tests the Unicode text helpers. to_lower applies full, locale-independent lower-casing to a
 * whole string, where one character may become two and sigma depends on its place in the word.
 * upper_case_char does the same upper-casing for one character and returns an ill-formed byte as
 * it is. The white-space functions follow the Unicode White_Space property: no-break, ideographic,
 * next-line and line separators count, while zero-width space and invalid bytes do not. Splitting
 * and word counting use the same rule. The control filters drop every C0 and C1 control except
 * line feed and tab, and the test requires the checking and dropping functions to agree.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode_text.hpp"

namespace sorvantel::text {
namespace {

TEST(ToLower, FullMappingOfTheWholeText) {
    EXPECT_EQ(to_lower("HeLLo"), "hello");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");              // Turkish dotted I: two characters
    EXPECT_EQ(to_lower("I"), "i");                         // root locale, never a dotless i
    EXPECT_EQ(to_lower("\u212A"), "k");                    // Kelvin sign
    EXPECT_EQ(to_lower("\u03A3\u0391\u03A3"), "\u03C3\u03B1\u03C2");  // final sigma at the end of the word
    // U+1E9E, capital sharp s, lowers to the single character U+00DF.
    EXPECT_EQ(to_lower("STRA\u1E9E\u00C9"), "stra\u00DF\u00E9");
    EXPECT_EQ(to_lower("A\xFF" "B"), "a\uFFFDb");          // ill-formed byte replaced
}

TEST(UpperCaseChar, FullMappingOfOneCharacter) {
    EXPECT_EQ(upper_case_char("a"), "A");
    // Sharp s upper-cases to two letters, so the result is a string and not one character.
    EXPECT_EQ(upper_case_char("\u00DF"), "SS");
    EXPECT_EQ(upper_case_char("i"), "I");
    EXPECT_EQ(upper_case_char("1"), "1");
    // A lone lead byte comes back unchanged, unlike to_lower, which replaces it.
    EXPECT_EQ(upper_case_char("\xC3"), "\xC3");
}

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
    // U+0085 and U+2028 count as white space at the end as much as the tab does.
    EXPECT_EQ(trim_white_space("\u00A0\u3000 a b\u2028\u0085\t"), "a b");
    // Only the end is trimmed; U+202F, a narrow no-break space, counts as white space.
    EXPECT_EQ(trim_end_white_space("  a\u202F"), "  a");
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is not white space
    // Runs of separators and a trailing newline produce no empty pieces, and the zero-width space
    // stays inside its word.
    EXPECT_EQ(split_white_space("a\u00A0b\u2003\u2003c\u200Bd\n"), (std::vector<std::string_view>{"a", "b", "c\u200Bd"}));
    EXPECT_TRUE(split_white_space(" \u00A0 ").empty());
    // The comma is not white space, so "one," is still one word.
    EXPECT_EQ(count_words("one,  two\n\nthree"), 3u);
    EXPECT_EQ(count_words("   "), 0u);
}

struct TrimCase {
    std::string name;
    friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::string trimmed;
};

class TrimWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimWhiteSpace,
                         ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"only_white_space", " \t\r\n ", ""},
                                           TrimCase{"ascii", "  hello world \n", "hello world"},
                                           TrimCase{"ideographic_space", "\u3000hi\u3000", "hi"},
                                           TrimCase{"no_break_and_line_separator", "\u00a0a b\u2028", "a b"},
                                           TrimCase{"inner_space_kept", "a \u3000 b", "a \u3000 b"},
                                           TrimCase{"non_white_space_letters", "\u00e9t\u00e9", "\u00e9t\u00e9"},
                                           TrimCase{"invalid_utf8_is_not_white_space", "\xff ", "\xff"}),
                         [](const auto& info) { return info.param.name; });

struct ControlCase {
    std::string name;
    friend void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::string kept;
};

class StrayControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(StrayControls, AreAllC0AndC1ControlsButLineFeedAndTab) {
    EXPECT_EQ(drop_stray_controls(GetParam().text), GetParam().kept);
    // has_stray_control must be true exactly when dropping the controls changes the text.
    EXPECT_EQ(has_stray_control(GetParam().text), GetParam().kept != GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayControls,
    ::testing::Values(ControlCase{"nul_and_escape_sequence", std::string("Hel\0lo \x1b[31m", 13), "Hello [31m"},
                      ControlCase{"line_feed_and_tab_stay", "a\tb\nc", "a\tb\nc"},
                      ControlCase{"carriage_return_and_other_c0", "a\r\nb\x01\x07\x08\x0B\x0C\x1F", "a\nb"},
                      ControlCase{"delete", "ab\x7F", "ab"},
                      ControlCase{"c1_controls", "\u0080a\u009Bb\u0085c\u009F", "abc"},
                      ControlCase{"neighbours_of_c1_stay", "~\u00A0\u00A1\u2028\u200B", "~\u00A0\u00A1\u2028\u200B"},
                      ControlCase{"ill_formed_bytes_stay", "a\x9B\xC2" "b", "a\x9B\xC2" "b"},
                      ControlCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel::text
