#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <windows.h>

#include <nlohmann/json.hpp>

namespace sorvantel::testing {

// The test's end of the stand-in WebView2 runtime (tests/webview2_standin, a
// WebView2Loader.dll of our own): what the program did with its web view, as
// records in the order it did it, and the commands by which the test acts as
// the page (loader/core_webview.hpp lists them). A program finds the channel
// through the variable VARIABLE, set to name().
//
// Records are JSON objects whose "record" names what happened: "environment",
// "controller", "bounds", "setting", "handler_added", "handler_removed",
// "document_script", "navigate_to_string", "script" (ExecuteScript),
// "navigation_starting", "navigation_completed", "web_message",
// "new_window", "permission", "closed"; and "unsupported", "wrong_thread",
// "used_after_close" and "error" for what the program should never cause.
class WebView2Standin {
public:
    static constexpr const char* VARIABLE = "SORVANTEL_WEBVIEW2_STANDIN";

    // Makes the channel's pipes under a fresh name; throws when it cannot.
    WebView2Standin();
    WebView2Standin(const WebView2Standin&) = delete;
    WebView2Standin& operator=(const WebView2Standin&) = delete;
    ~WebView2Standin();

    const std::string& name() const { return name_; }

    struct Found {
        std::size_t index;
        nlohmann::json record;
    };
    // The first record of `kind` at `from` or later.
    std::optional<Found> find(std::string_view kind, std::size_t from = 0) const;
    // Every record so far, or every one of `kind`.
    std::vector<nlohmann::json> records() const;
    std::vector<nlohmann::json> records(std::string_view kind) const;

    // Sends one command; false when the stand-in has not connected or has gone.
    bool send(const nlohmann::json& command);

private:
    void read_records();

    std::string name_;
    HANDLE records_pipe_ = INVALID_HANDLE_VALUE;
    HANDLE commands_pipe_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> records_;
    bool connected_ = false;
    std::mutex send_mutex_;
    std::thread reader_;
};

}  // namespace sorvantel::testing
