#include "platform/windows/win32/process.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

using windows::UniqueHandle;

// The tool's full path: a bare name would be looked up in the current folder
// and the program's own first, where any file of that name would run instead.
std::expected<std::wstring, std::string> system_tool_path(std::wstring_view tool) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return std::unexpected(windows::last_error_text());
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length);
    }
    return folder + L'\\' + std::wstring(tool);
}

std::expected<UniqueHandle, std::string> inheritable_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    HANDLE device = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error_text());
    return UniqueHandle(device);
}

// An inheritable copy of one of our standard handles, or the null device when
// we have none.
std::expected<UniqueHandle, std::string> inheritable_standard(DWORD which) {
    HANDLE own = ::GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return UniqueHandle(copy);
    }
    return inheritable_null_device(GENERIC_WRITE);
}

// Limits what the child inherits to these handles: another thread starting a
// process at the same time must not hand our pipe's write end on, or its
// reader would never see the end.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}

    std::expected<LPPROC_THREAD_ATTRIBUTE_LIST, std::string> list() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(windows::last_error_text());
        list_.reset(list);
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return std::unexpected(windows::last_error_text());
        }
        return list;
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    windows::UniqueAttributeList list_;
};

std::string read_all(HANDLE pipe) {
    std::string out;
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    while (::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
        out.append(chunk.data(), got);
    }
    return out;
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    // Backslashes are literal except before a double quote, where each pair
    // gives one; so a run of them before a quote (or before the closing quote)
    // is doubled, and a quote of the text gets one more.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::expected<ToolResult, std::string> run_tool(std::wstring_view tool, std::span<const std::wstring_view> arguments,
                                                ToolOutput output) {
    auto path = system_tool_path(tool);
    if (!path) return std::unexpected(path.error());
    std::wstring command_line = quote_argument(*path);
    for (auto argument : arguments) command_line += L' ' + quote_argument(argument);

    auto input = inheritable_null_device(GENERIC_READ);
    if (!input) return std::unexpected(input.error());
    UniqueHandle out_handle, err_handle, capture_read;
    switch (output) {
    case ToolOutput::Inherit: {
        auto out = inheritable_standard(STD_OUTPUT_HANDLE);
        auto err = inheritable_standard(STD_ERROR_HANDLE);
        if (!out) return std::unexpected(out.error());
        if (!err) return std::unexpected(err.error());
        out_handle = std::move(*out);
        err_handle = std::move(*err);
        break;
    }
    case ToolOutput::Discard: {
        auto null = inheritable_null_device(GENERIC_WRITE);
        if (!null) return std::unexpected(null.error());
        out_handle = std::move(*null);
        break;
    }
    case ToolOutput::Capture: {
        HANDLE read_end = nullptr, write_end = nullptr;
        SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
        if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return std::unexpected(windows::last_error_text());
        capture_read.reset(read_end);
        out_handle.reset(write_end);
        ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        break;
    }
    }
    HANDLE error_target = err_handle ? err_handle.get() : out_handle.get();

    std::vector<HANDLE> inherited{input->get(), out_handle.get()};
    if (err_handle) inherited.push_back(err_handle.get());
    InheritOnly inherit_only(std::move(inherited));
    auto attributes = inherit_only.list();
    if (!attributes) return std::unexpected(attributes.error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input->get();
    startup.StartupInfo.hStdOutput = out_handle.get();
    startup.StartupInfo.hStdError = error_target;
    startup.lpAttributeList = *attributes;
    // A tool whose messages are ours shares our console when we have one;
    // otherwise it gets none, so no window flashes up.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    if (output != ToolOutput::Inherit || ::GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;

    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(path->c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup.StartupInfo, &started)) {
        return std::unexpected(windows::last_error_text());
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    // Our copies go, so the pipe ends when the tool does.
    input->reset();
    out_handle.reset();
    err_handle.reset();

    ToolResult result;
    if (capture_read) result.output = read_all(capture_read.get());
    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.get(), &result.exit_code)) {
        return std::unexpected(windows::last_error_text());
    }
    return result;
}

}  // namespace sorvantel::platform::win32
