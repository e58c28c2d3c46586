/*
 * Process-wide state of the loader. start reads a channel name from the environment, connects the
 * link to the test and starts the user-interface thread. It then forwards each command the test
 * sends onto that thread, where it goes to the one registered web view. Records, tasks, thread
 * checks and helpers for handing text back to COM callers all go through the single instance.
 */
#include "standin.hpp"

#include <cwchar>

#include <objbase.h>

#include "base/windows/wide_text.hpp"

namespace sorvantel::standin {
namespace {

constexpr const wchar_t* CHANNEL_VARIABLE = L"SORVANTEL_WEBVIEW2_STANDIN";

}  // namespace

Standin& Standin::instance() {
    static Standin standin;
    return standin;
}

HRESULT Standin::start() {
    // started_ is set before any step can fail, so a failed start is never retried and the first
    // failure keeps being returned.
    if (started_) return start_result_;
    started_ = true;
    std::wstring name(256, L'\0');
    const DWORD length = GetEnvironmentVariableW(CHANNEL_VARIABLE, name.data(), static_cast<DWORD>(name.size()));
    // A value too long for the 256-character buffer makes the call return the size it needs, e.g.
    // 301 for a 300-character name, and is treated like a missing variable.
    if (length == 0 || length >= name.size()) return start_result_ = HRESULT_FROM_WIN32(ERROR_ENVVAR_NOT_FOUND);
    name.resize(length);
    if (const HRESULT connected = link_.connect(name); FAILED(connected)) return start_result_ = connected;
    if (!ui_.start()) return start_result_ = HRESULT_FROM_WIN32(GetLastError());
    // Commands are read off the link and queued onto the user-interface thread, so on_command and
    // the web view's handlers always run there.
    link_.read_commands([this](nlohmann::json command) {
        post([this, command = std::move(command)] { on_command(command); });
    });
    return start_result_ = S_OK;
}

void Standin::record(std::string_view kind, nlohmann::json fields) {
    fields["record"] = kind;
    link_.write(fields);
}

// The task runs later on the user-interface thread; an std::exception it throws becomes an error
// record instead of escaping the message loop.
void Standin::post(std::function<void()> task) {
    const bool queued = ui_.post([this, task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& error) {
            record("error", {{"text", error.what()}});
        }
    });
    // If queueing fails, the task is dropped and only the error record remains.
    if (!queued) record("error", {{"text", "a task could not be queued for the user-interface thread"}});
}

HRESULT Standin::check_thread(std::string_view method) {
    if (ui_.is_current()) return S_OK;
    record("wrong_thread", {{"method", method}});
    return RPC_E_WRONG_THREAD;
}

HRESULT Standin::unsupported(std::string_view method) {
    record("unsupported", {{"method", method}});
    return E_NOTIMPL;
}

void Standin::set_command_handler(const void* owner, std::function<void(const nlohmann::json&)> handler) {
    command_owner_ = owner;
    command_handler_ = std::move(handler);
}

// Only the registered owner can clear the handler, so a view that has already been replaced cannot
// remove its successor's handler.
void Standin::drop_command_handler(const void* owner) {
    if (owner != command_owner_) return;
    command_owner_ = nullptr;
    command_handler_ = nullptr;
}

// A command that is not an object, or that arrives with no registered view, is recorded as an
// error and goes nowhere else.
void Standin::on_command(const nlohmann::json& command) {
    if (!command.is_object()) return record("error", {{"text", "a command that is not a JSON object"}});
    if (!command_handler_) return record("error", {{"text", "no web view for the command"}, {"command", command}});
    command_handler_(command);
}

nlohmann::json text_or_null(LPCWSTR text) {
    // A null pointer becomes JSON null, which keeps an absent folder distinct from an empty one.
    if (text == nullptr) return nullptr;
    return utf8(text);
}

std::string utf8(LPCWSTR text) {
    if (text == nullptr) return {};
    return windows::to_utf8_replacing(text);
}

// Allocates with CoTaskMemAlloc as COM callers expect, with room for the terminator: "abc" takes 4
// wide characters, or 8 bytes.
HRESULT copy_out(std::wstring_view text, LPWSTR* result) {
    if (result == nullptr) return E_POINTER;
    *result = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (*result == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(*result, text.data(), text.size());
    (*result)[text.size()] = L'\0';
    return S_OK;
}

}  // namespace sorvantel::standin
