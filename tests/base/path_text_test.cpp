/*
 * Checks that path_from_text and path_text convert between UTF-8 text and filesystem paths without
 * a code page in between. ASCII, CJK, Latin and four-byte emoji names round-trip and equal a path
 * built from the same bytes as UTF-8. On Windows, unpaired surrogates and ill-formed UTF-8 become
 * U+FFFD. On POSIX, the raw bytes are kept in both directions.
 */
#include "base/path_text.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

TEST(PathText, RoundTripsNamesOutsideAnyCodePage) {
    for (const std::string text : {"models", "C:\\models\\parakeet-tdt-0.6b-v3-int8", "録音 ü", "\xF0\x9F\x98\x80.onnx"}) {
        SCOPED_TRACE(text);
        const fs::path path = path_from_text(text);
        EXPECT_EQ(path_text(path), text);
        // A u8string path is always read as UTF-8, so it is an independent reference for what the
        // text should mean.
        const std::u8string expected(text.begin(), text.end());
        EXPECT_EQ(path, fs::path(expected));
    }
}

#ifdef _WIN32
TEST(PathText, UnpairedSurrogateShowsAsReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(path_text(fs::path(std::wstring(L"a") + L'\xD800' + L"b")), "a" + replacement + "b");
    EXPECT_EQ(path_text(fs::path(std::wstring(L"C:\\m\\") + L'\xDC00')), "C:\\m\\" + replacement);
    // A pair is one character.
    EXPECT_EQ(path_text(fs::path(std::wstring(L"x") + L'\xD83D' + L'\xDE00')), "x\xF0\x9F\x98\x80");
}

TEST(PathText, IllFormedUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(path_from_text("a\xFF" "b"), fs::path(L"a\xFFFD" L"b"));
    // A lead byte with nothing after it becomes one replacement character.
    EXPECT_EQ(path_from_text("\xC3"), fs::path(L"\xFFFD"));
}
#else
TEST(PathText, KeepsTheBytesOfAPosixName) {
    const std::string bytes = "a\xFF" "b";
    EXPECT_EQ(path_from_text(bytes).native(), bytes);
    EXPECT_EQ(path_text(fs::path(bytes)), bytes);
}
#endif

}  // namespace
}  // namespace sorvantel
