#include "platform/windows/win32/shell.hpp"

#include <array>

#include <windows.h>
#include <shellapi.h>

#include "base/windows/com_apartment.hpp"
#include "base/windows/wide_text.hpp"
#include "platform/windows/win32/process.hpp"

namespace sorvantel::platform::win32 {
namespace {

constexpr std::wstring_view COMMAND_INTERPRETER = L"cmd.exe";

std::string_view trim(std::string_view text) {
    constexpr std::string_view spaces = " \t\r\n";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

class Win32Shell : public Shell {
public:
    void open_url(std::string_view link) override {
        auto wide = windows::to_wide(link);
        if (!wide) return;
        // The shell may hand a link to an extension through COM, so COM is
        // ready on this thread for the call; a thread that chose the other
        // apartment keeps it.
        const auto com = windows::ComApartment::enter_single_threaded(COINIT_DISABLE_OLE1DDE);
        ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    std::optional<std::string> executable_path() override {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) return std::nullopt;
            // A path cut short fills the whole buffer.
            if (length < path.size()) {
                path.resize(length);
                return windows::to_utf8(path);
            }
            path.resize(path.size() * 2);
        }
    }

    std::optional<std::string> os_version() override {
        const std::array<std::wstring_view, 2> ver{L"/C", L"ver"};
        auto result = run_tool(COMMAND_INTERPRETER, ver, ToolOutput::Capture);
        if (!result) return std::nullopt;
        auto text = trim(result->output);
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }
};

}  // namespace

std::unique_ptr<Shell> make_shell() { return std::make_unique<Win32Shell>(); }

}  // namespace sorvantel::platform::win32
