#include "base/utf8.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

// Each input is paired with its expected repaired form and its expected printable form.
struct Utf8Case {
    const char* name;
    std::string text;
    std::string valid;      // to_valid_utf8
    std::string printable;  // printable_name
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, IsMadeValidAndPrintable) {
    EXPECT_EQ(to_valid_utf8(GetParam().text), GetParam().valid);
    EXPECT_EQ(printable_name(GetParam().text), GetParam().printable);
    // The repaired text must pass is_valid_utf8 for every case.
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(GetParam().text)));
}

// The encoded surrogate ED A0 80 gives three replacement characters, one per byte. The cut
// sequence C3 followed by "(" gives one replacement and keeps the "(".
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Text,
    ::testing::Values(
        Utf8Case{"valid_text_unchanged", "ok \u00E9 \u2615", "ok \u00E9 \u2615", "ok \u00E9 \u2615"},
        Utf8Case{"cut_sequence", "a\xC3(b", "a\uFFFD(b", "a\uFFFD(b"},
        Utf8Case{"encoded_surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"stray_bytes", "x\xFF\xFEy", "x\uFFFD\uFFFDy", "x\uFFFD\uFFFDy"},
        Utf8Case{"real_replacement_character", "\uFFFD", "\uFFFD", "\uFFFD"},
        // A terminal would take these as colour, cursor and line changes.
        Utf8Case{"escape_sequence", "a\x1B[31mb", "a\x1B[31mb", "a\\x1B[31mb"},
        Utf8Case{"line_breaks_tab_and_nul", std::string("a\nb\r\t\0c", 7), std::string("a\nb\r\t\0c", 7),
                 "a\\x0Ab\\x0D\\x09\\x00c"},
        Utf8Case{"delete_and_c1_controls", "\x7F\u009B\u0085", "\x7F\u009B\u0085", "\\x7F\\u{9B}\\u{85}"},
        Utf8Case{"first_characters_past_the_controls", " ~\u00A0", " ~\u00A0", " ~\u00A0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each UTF-16 input is paired with the UTF-8 it must become.
struct Utf16Case {
    const char* name;
    std::u16string text;
    std::string utf8;
    friend void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }
};

class Utf16Text : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Text, BecomesUtf8WithLoneSurrogatesReplaced) {
    EXPECT_EQ(utf8_from_utf16(GetParam().text), GetParam().utf8);
}

// In the swapped pair, the low surrogate comes first, so neither half pairs and each becomes a
// replacement. U+1F3A4 is a surrogate pair that must become four UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Text,
    ::testing::Values(Utf16Case{"empty", u"", ""},
                      Utf16Case{"every_length_of_sequence", u"a\u00E9\u2615\U0001F3A4", "a\u00E9\u2615\U0001F3A4"},
                      Utf16Case{"lone_high_surrogate_in_the_middle", u"a\xD83C" u"b", "a\uFFFDb"},
                      Utf16Case{"lone_low_surrogate_at_the_end", u"a\xDF99", "a\uFFFD"},
                      Utf16Case{"high_surrogate_at_the_end", u"\xD83C", "\uFFFD"},
                      Utf16Case{"swapped_pair", u"\xDFA4\xD83C", "\uFFFD\uFFFD"},
                      Utf16Case{"nul_kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvantel
