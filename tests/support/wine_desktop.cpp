/*
 * Drives a Wine desktop for the tests. host_program writes a shell script into a randomly named
 * folder under /tmp and starts it through /bin/sh. It then polls for the status file the script
 * moves into place last, and returns the captured standard output only when that status is 0;
 * xdotool is a thin call of it. Notepad::start_focused launches notepad.exe, then searches for its
 * visible window and asks for the foreground until it holds it or the limit passes. text reads the
 * child Edit control with timed messages, and the destructor kills the process and waits for it
 * before closing both handles.
 */
#include "support/wine_desktop.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "base/windows/wide_text.hpp"
#include "support/eventually.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

// The texts here are ASCII.
std::wstring wide(const std::string& text) { return windows::to_wide(text).value_or(L""); }

// CreateProcessW may write into its command-line buffer, so it gets a private mutable copy rather
// than the caller's string. The caller owns both returned handles and must close them.
std::optional<PROCESS_INFORMATION> start_process(const std::wstring& command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    return process;
}

// Appended between apostrophes for the shell.
void append_quoted(std::string& line, const std::string& word) {
    // Inside single quotes the shell takes every character literally except the quote itself. So
    // each apostrophe becomes '\'', which closes the quote, adds an escaped apostrophe and
    // reopens: it's becomes 'it'\''s'.
    line.push_back('\'');
    for (char c : word) {
        if (c == '\'') line.append("'\\''");
        else line.push_back(c);
    }
    line.push_back('\'');
}

// Carries the wanted process id in and the matching window out through the LPARAM of EnumWindows;
// found stays null when nothing matches.
struct WindowSearch {
    DWORD process_id;
    HWND found;
};

// Returning TRUE skips windows of other processes and hidden ones; FALSE stops the enumeration at
// the first visible window of the process, leaving it in found.
BOOL CALLBACK match_window(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process_id || !IsWindowVisible(window)) return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

std::optional<std::string> host_program(const std::string& path, const std::vector<std::string>& args) {
    // Wine gives no handle of a Linux process to wait on: the script leaves
    // its output and exit status in files, seen through Wine's drive of the
    // root folder. Process ids repeat across the tests' Wine prefixes: the
    // folder's name is random.
    std::random_device random;
    std::string dir = "/tmp/sorvantel-host-program-";
    dir.append(std::to_string(random())).append("-").append(std::to_string(random()));
    // The same folder seen from this Windows process; the script itself is handed the Linux path.
    const std::filesystem::path windows_dir = L"Z:" + wide(dir);
    std::filesystem::create_directories(windows_dir);
    std::string script = "cd ";
    append_quoted(script, dir);
    script.append(" && ");
    append_quoted(script, path);
    for (const auto& arg : args) {
        script.push_back(' ');
        append_quoted(script, arg);
    }
    // The status goes to a temporary name and is then renamed, so the poll never reads a
    // half-written status; output holds standard output only.
    script.append(" > output; echo $? > status.tmp && mv status.tmp status\n");
    std::ofstream(windows_dir / "run.sh", std::ios::binary) << script;  // no CR before the line feed
    auto process = start_process(L"/bin/sh " + wide(dir) + L"/run.sh");
    // Both handles are closed at once because the wait below relies only on the status file.
    if (process) {
        CloseHandle(process->hThread);
        CloseHandle(process->hProcess);
    }
    std::string status;
    // Nothing is polled when the start failed; otherwise the status file is tried every 10 ms for
    // up to 30 s, and reading a first line ends the wait.
    const bool ended = process && eventually(
        [&] {
            std::ifstream file(windows_dir / "status");
            return static_cast<bool>(std::getline(file, status));
        },
        30s, 10ms);
    std::optional<std::string> output;
    // A timeout, a failed start or any status other than exactly "0" all give nothing.
    if (ended && status == "0") {
        std::ifstream file(windows_dir / "output", std::ios::binary);
        output.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    // Cleanup errors are swallowed so the result is still returned.
    std::filesystem::remove_all(windows_dir, ignored);
    return output;
}

bool xdotool(const std::vector<std::string>& args) { return host_program("/usr/bin/xdotool", args).has_value(); }

// Each poll, every 20 ms, finds the window again and records it; if it isn't in front yet, it asks
// for the foreground and tries again. Success needs GetForegroundWindow to report it, and on
// failure the dropped object's destructor ends the started process.
std::unique_ptr<Notepad> Notepad::start_focused(std::chrono::milliseconds limit) {
    std::unique_ptr<Notepad> notepad(new Notepad);
    auto process = start_process(L"notepad.exe");
    if (!process) return nullptr;
    notepad->process_ = *process;
    const bool focused = eventually(
        [&] {
            WindowSearch search{notepad->process_.dwProcessId, nullptr};
            EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
            if (search.found == nullptr) return false;
            notepad->window_ = search.found;
            if (GetForegroundWindow() == search.found) return true;
            SetForegroundWindow(search.found);
            return false;
        },
        limit, 20ms);
    if (!focused) return nullptr;
    return notepad;
}

// Waits without limit after terminating, so the process is gone before its handles are closed.
Notepad::~Notepad() {
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

// Asks the Edit child for its length, then for the text into a buffer one wider to hold the
// terminator. Each message gives up after 5 s or when the window hangs. The buffer is cut to the
// count actually copied, and any failure gives an empty string.
std::string Notepad::text() const {
    HWND edit = FindWindowExW(window_, nullptr, L"Edit", nullptr);
    if (edit == nullptr) return {};
    constexpr UINT TIMEOUT_MS = 5000;
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, TIMEOUT_MS, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             TIMEOUT_MS, &copied))
        return {};
    text.resize(copied);
    return windows::to_utf8(text).value_or("");
}

}  // namespace sorvantel::testing
