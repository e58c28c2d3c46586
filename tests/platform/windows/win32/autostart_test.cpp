/*
 * Round-trips the Windows autostart entry through register, query and unregister for a set of
 * awkward program paths, checking each step against the per-user Run key read straight from the
 * registry. Each parameter runs the same test on a fresh autostart object, and TearDown
 * unregisters so that no entry outlives a case.
 */
#include "platform/windows/win32/autostart.hpp"

#include <optional>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/windows/wide_text.hpp"

namespace sorvantel {
namespace {

// The Run value as the registry holds it, read without the reg tool.
std::optional<std::string> run_value() {
    // A value longer than this buffer makes the call fail, and it then reads as absent.
    wchar_t data[2048];
    DWORD size = sizeof(data);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Sorvantel",
                       RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size comes back in bytes and counts the terminating null: a 10-character value gives 22
    // bytes, which is 11 wide characters, and 10 are kept.
    return windows::to_utf8(std::wstring_view(data, size / sizeof(wchar_t) - 1));
}

struct PathCase {
    std::string name;
    std::string path;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class Win32Autostart : public ::testing::TestWithParam<PathCase> {
protected:
    // Runs even when an assertion ended the test early; its result is dropped because nothing may
    // be registered by then.
    void TearDown() override { (void)autostart_->unregister_program(); }
    std::unique_ptr<platform::Autostart> autostart_ = platform::win32::make_autostart();
};

TEST_P(Win32Autostart, EnableQueryDisableRoundTrip) {
    const std::string& path = GetParam().path;
    (void)autostart_->unregister_program();
    ASSERT_FALSE(autostart_->is_registered());

    auto registered = autostart_->register_program(path);
    ASSERT_TRUE(registered.has_value()) << registered.error();
    EXPECT_EQ(run_value(), path);
    EXPECT_TRUE(autostart_->is_registered());
    // Enabling again overwrites without a question.
    registered = autostart_->register_program(path + " again");
    ASSERT_TRUE(registered.has_value()) << registered.error();
    EXPECT_EQ(run_value(), path + " again");

    auto removed = autostart_->unregister_program();
    EXPECT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_FALSE(autostart_->is_registered());
    // Unregistering when no entry is left counts as a failure.
    EXPECT_FALSE(autostart_->unregister_program().has_value());
}

// The name field becomes part of each test's name, so names must stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, Win32Autostart,
    ::testing::Values(PathCase{"spaces", "C:\\Program Files\\Sorvantel App\\sorvantel.exe"},
                      PathCase{"quotes", "C:\\My \"odd\" folder\\\"sorvantel\".exe"},
                      PathCase{"backslash_before_quote", "C:\\a\\\\\"b\\\\"},
                      PathCase{"trailing_backslash", "C:\\Program Files\\"},
                      PathCase{"interpreter_characters", "C:\\a&b|c^d<e>f %PATH% !x!\\sorvantel.exe"},
                      PathCase{"not_ascii", "C:\\Users\\J\xC3\xA9r\xC3\xB4me\\\xE4\xB8\xAD\xE6\x96\x87\\sorvantel.exe"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
