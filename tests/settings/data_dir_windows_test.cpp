/*
 * Tests how the Windows data folder is derived. data_dir_in adds sorvantel to the roaming folder
 * it is given, and falls back to sorvantel under the current folder when it gets no folder or one
 * holding an unpaired UTF-16 surrogate. data_dir is checked against the shell's real folder.
 */
#include "settings/data_dir_windows.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

TEST(WindowsDataDir, IsSorvantelInTheRoamingFolder) {
    EXPECT_EQ(data_dir_in(L"C:\\Users\\Ada\\AppData\\Roaming"), fs::path(L"C:\\Users\\Ada\\AppData\\Roaming\\sorvantel"));
    // A surrogate pair is valid UTF-16: U+1F600 in a user name.
    const std::wstring emoji_user = std::wstring(L"C:\\Users\\") + L"\xD83D\xDE00" + L"\\AppData\\Roaming";
    EXPECT_EQ(data_dir_in(emoji_user), fs::path(emoji_user) / L"sorvantel");
}

TEST(WindowsDataDir, FallsBackToTheCurrentFolder) {
    const fs::path fallback = fs::path(L".") / L"sorvantel";
    EXPECT_EQ(data_dir_in(std::nullopt), fallback);
    // The three paths hold a high surrogate followed by a letter, a lone low surrogate, and a high
    // surrogate at the very end; each breaks a pair, so each must give the fallback.
    for (const std::wstring& unpaired : {std::wstring(L"C:\\Users\\a") + L"\xD800" + L"b",
                                         std::wstring(L"C:\\Users\\a") + L"\xDC00", std::wstring(L"C:\\x") + L"\xD83D"})
        EXPECT_EQ(data_dir_in(unpaired), fallback);
}

TEST(WindowsDataDir, ComesFromTheShellsRoamingFolder) {
    const fs::path dir = data_dir();
    EXPECT_EQ(dir.filename(), fs::path(L"sorvantel"));
    EXPECT_TRUE(dir.is_absolute()) << dir.string();
    EXPECT_EQ(dir.parent_path().filename(), fs::path(L"Roaming")) << dir.string();
}

}  // namespace
}  // namespace sorvantel
