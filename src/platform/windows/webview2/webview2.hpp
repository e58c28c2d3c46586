#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <windows.h>

#include "platform/web_view.hpp"

namespace sorvantel::platform::webview2 {

// The first start of the runtime on a cold machine can take a while; past
// this the program reports it rather than wait for ever.
inline constexpr std::chrono::milliseconds WEBVIEW2_START_TIME_LIMIT = std::chrono::seconds(60);

// A WebView2 view filling the parent's client area and showing the page.
// window.ipc.postMessage(text) in the page reaches the handler (texts only);
// the page can go nowhere else, open no window and is refused every
// permission; it keeps no browsing data of its own.
//
// Needs the calling thread in a single-threaded COM apartment and its
// messages pumped; it pumps them itself while WebView2 starts, for at most
// `start_limit`. Fails at once when WebView2Loader.dll is not beside the
// program or the WebView2 Runtime is not installed.
std::expected<std::unique_ptr<WebView>, std::string> create_webview2(
    HWND parent, std::string html, PageMessageHandler handler,
    std::chrono::milliseconds start_limit = WEBVIEW2_START_TIME_LIMIT);

}  // namespace sorvantel::platform::webview2
