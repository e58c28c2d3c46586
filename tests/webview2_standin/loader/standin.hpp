#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "test_link.hpp"
#include "ui_thread.hpp"

namespace sorvantel::standin {

// The process's one stand-in runtime: its link to the test, its user-interface
// thread, and the view that the test's commands act on.
class Standin {
public:
    static Standin& instance();

    // Connects to the test named by SORVANTEL_WEBVIEW2_STANDIN and takes the
    // calling thread as the user-interface thread; once, later calls give the
    // first one's result.
    HRESULT start();

    // Sends the test one record of `kind` with `fields`.
    void record(std::string_view kind, nlohmann::json fields = nlohmann::json::object());
    // Runs `task` from the user-interface thread's message loop.
    void post(std::function<void()> task);
    // S_OK on the user-interface thread; elsewhere the call is recorded and
    // refused, as WebView2 refuses it.
    HRESULT check_thread(std::string_view method);
    // For a method the program is not expected to call: recorded, not implemented.
    HRESULT unsupported(std::string_view method);

    // The handler of the test's commands, on the user-interface thread: the
    // newest view's. Dropped only by the view that set it.
    void set_command_handler(const void* owner, std::function<void(const nlohmann::json&)> handler);
    void drop_command_handler(const void* owner);

private:
    Standin() = default;
    void on_command(const nlohmann::json& command);

    bool started_ = false;
    HRESULT start_result_ = E_UNEXPECTED;
    TestLink link_;
    UiThread ui_;
    const void* command_owner_ = nullptr;
    std::function<void(const nlohmann::json&)> command_handler_;
};

// UTF-16 from the program as UTF-8 (U+FFFD for a lone surrogate); null stays null.
nlohmann::json text_or_null(LPCWSTR text);
std::string utf8(LPCWSTR text);
// A copy of `text` for the caller to free with CoTaskMemFree.
HRESULT copy_out(std::wstring_view text, LPWSTR* result);

}  // namespace sorvantel::standin

// A method of an interface that the program is not expected to call.
#define STANDIN_UNSUPPORTED(method, ...) \
    HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) override { return Standin::instance().unsupported(#method); }
