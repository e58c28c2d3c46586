// The WebView2 web view under Wine, which has no WebView2 Runtime: creation
// fails at once with a clear error and never waits for the runtime.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "platform/event_loop.hpp"
#include "platform/windows/webview2/webview2.hpp"
#include "platform/windows/win32/event_loop.hpp"

namespace {

using namespace std::chrono_literals;
using sorvantel::platform::webview2::create_webview2;

// No time at all for the runtime to start: a creation that waited for it
// would end with "did not start in time" instead of its reason.
constexpr auto NO_TIME = 0ms;

struct Case {
    const char* name;
    DWORD apartment;
    std::string html;
    std::string error;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WebView2Creation : public testing::TestWithParam<Case> {};

TEST_P(WebView2Creation, FailsAtOnceWithItsReason) {
    const Case& c = GetParam();
    std::string error;
    // A thread of its own, so that each case chooses its COM apartment.
    std::thread([&] {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, c.apartment)));
        HWND parent = CreateWindowExW(0, L"STATIC", L"settings", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        auto view = create_webview2(parent, c.html, [](std::string_view) {}, NO_TIME);
        EXPECT_FALSE(view.has_value());
        if (!view) error = view.error();
        DestroyWindow(parent);
        CoUninitialize();
    }).join();
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebView2Creation,
    testing::Values(
        Case{"RuntimeMissing", COINIT_APARTMENTTHREADED, "<p>settings</p>",
             "cannot create the web view: the Microsoft Edge WebView2 Runtime is not installed"},
        Case{"MultiThreadedApartment", COINIT_MULTITHREADED, "<p>settings</p>",
             "cannot create the web view: the thread is not in a single-threaded COM apartment"},
        Case{"PageNotUtf8", COINIT_APARTMENTTHREADED, "<p>\xC3(</p>",
             "cannot create the web view: the page is not valid UTF-8"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The event loop's web view is WebView2's, on the loop's own window.
TEST(EventLoopWebView, IsWebView2OnTheLoopsWindow) {
    std::string error;
    std::thread([&] {
        auto loop = sorvantel::platform::win32::Win32EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        auto window = (*loop)->create_window({.title = "Sorvantel", .width = 400, .height = 300, .visible = false});
        ASSERT_TRUE(window.has_value()) << window.error();
        auto view = (*loop)->create_web_view(**window, "<p>settings</p>", [](std::string_view) {});
        ASSERT_FALSE(view.has_value());
        error = view.error();
    }).join();
    EXPECT_EQ(error, "cannot create the web view: the Microsoft Edge WebView2 Runtime is not installed");
}

}  // namespace
