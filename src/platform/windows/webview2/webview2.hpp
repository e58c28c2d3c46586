#pragma once

#include <expected>
#include <memory>
#include <string>

#include <windows.h>

#include "platform/web_view.hpp"

namespace sorvantel::platform::webview2 {

// A WebView2 view filling the parent's client area and showing the page.
// window.ipc.postMessage(text) in the page reaches the handler (texts only);
// the page can go nowhere else, open no window and is refused every
// permission; it keeps no browsing data of its own.
//
// Needs the calling thread in a single-threaded COM apartment and its
// messages pumped; it pumps them itself while WebView2 starts. Fails, without
// waiting long, when WebView2Loader.dll is not beside the program or the
// WebView2 Runtime is not installed.
std::expected<std::unique_ptr<WebView>, std::string> create_webview2(HWND parent, std::string html,
                                                                     PageMessageHandler handler);

}  // namespace sorvantel::platform::webview2
