/*
 * Checks that quote_argument output survives a round trip through the Windows command-line parser,
 * and that run_tool reports a tool's exit code and captured output, or an error when the tool
 * cannot be started. The round trip builds one command line from every quoted argument, splits it
 * with CommandLineToArgvW, and compares the pieces with the originals.
 */
#include "platform/windows/win32/process.hpp"

#include <array>
#include <vector>

#include <gtest/gtest.h>
#include <shellapi.h>

namespace sorvantel {
namespace {

using platform::win32::quote_argument;

// The arguments as a program's C runtime reads its command line back.
std::vector<std::wstring> parsed(const std::wstring& command_line) {
    // CommandLineToArgvW stores the number of pieces here; the vector below is built from exactly
    // that many pointers, and the whole array is released in one call afterwards.
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> out(argv, argv + count);
    ::LocalFree(argv);
    return out;
}

// The cases cover an empty argument, trailing backslashes before a closing quote, embedded quotes,
// backslashes directly before quotes, tabs and newlines, characters the command interpreter treats
// as special, and text outside ASCII.
TEST(QuoteArgument, TheRuntimeReadsEveryArgumentBackUnchanged) {
    const std::vector<std::wstring> arguments{
        L"plain",
        L"",
        L"C:\\Program Files\\Sorvantel\\sorvantel.exe",
        L"C:\\with space\\trailing\\",
        L"C:\\no space\\\\",
        L"say \"hi\"",
        L"\\\"already escaped\\\"",
        L"back\\\\\"slashes",
        L"tab\there",
        L"new\nline",
        L"&|<>^%PATH%!x!",
        L"\u00E9t\u00E9 \u4E2D\u6587",
    };
    // The parser reads the first token by the rules for a program name, not for an argument, so a
    // plain name goes first and is dropped before comparing.
    std::wstring command_line = L"tool.exe";
    for (const auto& argument : arguments) command_line += L' ' + quote_argument(argument);
    auto back = parsed(command_line);
    ASSERT_FALSE(back.empty());
    back.erase(back.begin());
    EXPECT_EQ(back, arguments);
}

TEST(RunTool, CapturesOutputAndExitStatus) {
    // With "&" right after "hello", echo prints no trailing space, so the output is exactly
    // "hello" and a CRLF, and "exit 3" then sets the exit code.
    const std::array<std::wstring_view, 2> echo{L"/C", L"echo hello& exit 3"};
    auto result = platform::win32::run_tool(L"cmd.exe", echo, platform::win32::ToolOutput::Capture);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_code, 3U);
    EXPECT_EQ(result->output, "hello\r\n");
}

TEST(RunTool, AToolThatIsNotThereIsAnError) {
    // An empty argument list; the tool's name alone cannot be started.
    auto result = platform::win32::run_tool(L"no-such-tool.exe", {}, platform::win32::ToolOutput::Discard);
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace sorvantel
