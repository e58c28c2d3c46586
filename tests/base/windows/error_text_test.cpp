/*
 * Tests how Windows error codes are worded. error_text and last_error_text word a Win32 code
 * exactly as os_error_text does, and last_error_text reads the thread's last error. hresult_text
 * puts the system's message, or the given description when the system has none, before the HRESULT
 * in hex. hresult_from_win32 keeps the low 16 bits and sets the failure and Win32-facility bits,
 * leaving zero and values with the high bit set unchanged.
 */
#include "base/windows/error_text.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/os_error.hpp"

namespace sorvantel {
namespace {

// Every Windows file words a Win32 error as every OS error is worded.
TEST(Win32ErrorText, IsTheOsErrorTextOfTheCode) {
    for (const int code : {2, 5, 32, 0x20001234}) {  // the last has no message
        const std::string expected = os_error_text(code);
        EXPECT_EQ(windows::error_text(code), expected);
        // last_error_text takes its code from here and not from an argument.
        SetLastError(static_cast<DWORD>(code));
        EXPECT_EQ(windows::last_error_text(), expected);
    }
    // With no message, the text falls back to "Unknown error" and the decimal code: 0x20001234 is
    // 536875572.
    EXPECT_EQ(windows::error_text(0x20001234), "Unknown error 536875572 (os error 536875572)");
}

TEST(HresultText, IsTheDescriptionWhereTheSystemHasNoMessageThenTheCode) {
    struct Case {
        std::uint32_t result;
        const char* description;
        std::string text;
    };
    // The first code has no system message, so the description is used. The second has neither,
    // and its code reads as signed: 0xA0FF1234 is -1593896396.
    const Case cases[] = {
        {0x88890004, "the audio device was removed or disabled",
         "the audio device was removed or disabled (0x88890004)"},
        {0xA0FF1234, "", "Unknown error -1593896396 (0xA0FF1234)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::hresult_text(static_cast<HRESULT>(c.result), c.description), c.text) << c.description;

    // A code with a system message needs no description, and the message must contain no line
    // breaks.
    const std::string denied = windows::hresult_text(E_ACCESSDENIED);
    EXPECT_TRUE(denied.ends_with(" (0x80070005)")) << denied;
    EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;
}

TEST(HookInstallError, ShowsTheSystemsMessageAndTheHresult) {
    using windows::hresult_from_win32;
    using windows::windows_error_text;
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(ERROR_ACCESS_DENIED)), 0x80070005u);
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x12345)), 0x80072345u) << "only the low 16 bits";
    EXPECT_EQ(hresult_from_win32(0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_win32(0x80004005)), 0x80004005u) << "already an HRESULT";

    const std::string denied = windows_error_text(hresult_from_win32(ERROR_ACCESS_DENIED));
    const std::string code = " (0x80070005)";
    ASSERT_GT(denied.size(), code.size()) << denied;
    EXPECT_EQ(denied.substr(denied.size() - code.size()), code) << denied;
    // Zero has no message and shows only the hex, padded to eight digits.
    EXPECT_EQ(windows_error_text(0), "0x00000000");
    EXPECT_EQ(windows_error_text(static_cast<std::int32_t>(0xA0FF1234u)), "0xA0FF1234") << "no system message";
}

}  // namespace
}  // namespace sorvantel
