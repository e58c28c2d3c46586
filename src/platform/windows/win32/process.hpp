#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

namespace sorvantel::platform::win32 {

// What becomes of a tool's standard output and error.
enum class ToolOutput {
    Inherit,  // the program's own
    Discard,
    Capture,  // both, into ToolResult::output
};

struct ToolResult {
    DWORD exit_code = 0;
    std::string output;
};

// One argument written so that the C runtime's command-line parser (the
// rules of CommandLineToArgvW) reads it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

// Runs `tool` (a file name such as L"reg.exe") from the system folder, never
// through a command interpreter, with the arguments as one correctly quoted
// command line, and waits for it to end. Its standard input is empty and it
// inherits no handle but its standard ones, so no console window shows up and
// nothing of ours stays open in it.
std::expected<ToolResult, std::string> run_tool(std::wstring_view tool, std::span<const std::wstring_view> arguments,
                                                ToolOutput output);

}  // namespace sorvantel::platform::win32
