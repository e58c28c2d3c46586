/*
 * Checks to_utf8_replacing on wide strings: a surrogate pair becomes one four-byte character, and
 * a lone surrogate becomes the three-byte replacement character.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/windows/wide_text.hpp"

namespace {

using sorvantel::windows::to_utf8_replacing;

TEST(WideTextReplacing, LoneSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::wstring text;
        std::string utf8;
    };
    // The last case has a high surrogate before another high one: only the first is replaced, and
    // the pair after it still converts.
    const Case cases[] = {
        {L"", ""},
        {L"caf\u00E9", "caf\xC3\xA9"},
        {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00)}, "a\xF0\x9F\x98\x80"},  // a pair stays one character
        {std::wstring{L'a', wchar_t(0xD83D)}, "a\xEF\xBF\xBD"},                        // high at the end
        {std::wstring{wchar_t(0xDE00), L'b'}, "\xEF\xBF\xBD" "b"},                     // low alone
        {std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_utf8_replacing(c.text), c.utf8);
}

}  // namespace
