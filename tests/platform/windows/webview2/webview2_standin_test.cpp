// The WebView2 web view against the stand-in runtime of the tests
// (tests/webview2_standin), whose loader lies beside this test: what the view
// hands the runtime, and how it answers the page's events.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "platform/windows/webview2/webview2.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "webview2_standin/standin_channel.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::WebView2Standin;

// The longest any single wait on the runtime may take.
constexpr auto STEP_LIMIT = 20s;
// Non-ASCII text checks that the page reaches the runtime byte for byte.
const std::string PAGE = "<!doctype html><p>Grüße, hold right ⌥</p>";

// Dispatches every waiting message on this thread without blocking.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The runtime is started once per process, so every case of this process
// talks to it through one channel; each case reads the records from where it
// began.
class WebView2WithStandin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standin_ = new WebView2Standin;
        variable_ = new testing::ScopedEnv(WebView2Standin::VARIABLE, standin_->name());
    }
    static void TearDownTestSuite() {
        delete variable_;
        delete standin_;
    }

    void SetUp() override {
        // Each case runs in a single-threaded apartment, which TearDown undoes after the view and
        // window are gone.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        parent_ = CreateWindowExW(0, L"STATIC", L"Sorvantel", WS_OVERLAPPEDWINDOW, 0, 0, 430, 620,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        // Records before this index belong to earlier cases, and every search in this case starts
        // here.
        first_ = standin_->records().size();
        // The page's messages are kept as text in arrival order for later comparison.
        auto view = platform::webview2::create_webview2(parent_, PAGE, [this](std::string_view message) {
            messages_.emplace_back(message);
        });
        ASSERT_TRUE(view.has_value()) << view.error();
        view_ = std::move(*view);
    }
    void TearDown() override {
        // The view is released before its parent window is destroyed, and pumping lets the
        // destruction messages be handled before COM is uninitialized.
        view_.reset();
        DestroyWindow(parent_);
        pump_messages();
        CoUninitialize();
        for (const char* kind : {"unsupported", "wrong_thread", "used_after_close", "error"}) {
            EXPECT_EQ(records_since(first_, kind), std::vector<json>{}) << kind;
        }
    }

    static std::vector<json> records_since(std::size_t from, std::string_view kind) {
        std::vector<json> found;
        // find gives the first record of a kind at or after an index, so restarting one past each
        // match collects every match once.
        for (auto at = standin_->find(kind, from); at; at = standin_->find(kind, at->index + 1)) {
            found.push_back(at->record);
        }
        return found;
    }

    // The next record of `kind` from `from` on, while this thread's messages
    // are pumped (the runtime's events come through them).
    std::optional<WebView2Standin::Found> next(std::string_view kind, std::size_t from) const {
        std::optional<WebView2Standin::Found> found;
        testing::eventually(
            [&] {
                pump_messages();
                // Pumping before each search lets the runtime's queued events run first.
                return (found = standin_->find(kind, from)).has_value();
            },
            STEP_LIMIT, 10ms);
        return found;
    }

    // Acts as the page and waits for the runtime's record of what the view decided.
    json act(const json& command, std::string_view answer) {
        // Only records logged after the command can count as its answer.
        const std::size_t from = standin_->records().size();
        EXPECT_TRUE(standin_->send(command)) << command;
        auto found = next(answer, from);
        EXPECT_TRUE(found.has_value()) << "no " << answer << " after " << command;
        // A missing answer gives a null json, so the caller's comparisons fail instead of
        // crashing.
        return found ? found->record : json();
    }

    // The page's own navigation, started by the view, and its completion.
    void load_page() {
        const auto starting = next("navigation_starting", first_);
        ASSERT_TRUE(starting.has_value());
        // The page's own navigation must not be cancelled.
        ASSERT_EQ(starting->record["cancel"], false);
        EXPECT_EQ(act({{"command", "complete_navigation"}}, "navigation_completed")["success"], true);
    }

    inline static WebView2Standin* standin_ = nullptr;
    inline static testing::ScopedEnv* variable_ = nullptr;
    HWND parent_ = nullptr;
    std::size_t first_ = 0;
    std::unique_ptr<platform::WebView> view_;
    std::vector<std::string> messages_;
};

TEST_F(WebView2WithStandin, TheRuntimeGetsALockedDownPrivateViewOnTheWindowThenTheBridgeThenThePage) {
    const auto environment = next("environment", first_);
    ASSERT_TRUE(environment.has_value());
    // No browser folder is passed, and user data goes under a folder ending in sorvantel\WebView2.
    EXPECT_TRUE(environment->record["browser_folder"].is_null());
    EXPECT_TRUE(environment->record["user_data_folder"].get<std::string>().ends_with("\\sorvantel\\WebView2"))
        << environment->record;

    const auto controller = next("controller", first_);
    ASSERT_TRUE(controller.has_value());
    EXPECT_EQ(controller->record["parent"]["title"], "Sorvantel");
    EXPECT_EQ(controller->record["in_private"], true);
    RECT client{};
    GetClientRect(parent_, &client);
    const auto bounds = next("bounds", first_);
    ASSERT_TRUE(bounds.has_value());
    // The view's bounds match the parent's client area on the right and bottom.
    EXPECT_EQ(bounds->record["right"], client.right);
    EXPECT_EQ(bounds->record["bottom"], client.bottom);

    json settings = json::object();
    // Gathering settings by name into one object lets the exact set be compared at once.
    for (const auto& setting : records_since(first_, "setting")) settings[setting["name"]] = setting["value"];
    EXPECT_EQ(settings, (json{{"AreDevToolsEnabled", false},
                              {"AreHostObjectsAllowed", false},
                              {"IsStatusBarEnabled", false},
                              {"IsWebMessageEnabled", true}}));

    const auto page = next("navigate_to_string", first_);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->record["html"], PAGE);
    // The bridge and every handler are in place before the page's first script can run.
    const auto bridge = next("document_script", first_);
    ASSERT_TRUE(bridge.has_value());
    EXPECT_NE(bridge->record["script"].get<std::string>().find("window.chrome.webview.postMessage"),
              std::string::npos);
    // The bridge script is registered before navigating to the page string, so it exists when the
    // page's first script runs.
    EXPECT_LT(bridge->index, page->index);
    std::vector<std::string> watched;
    // Only handlers added before the navigation count; sorting makes registration order
    // irrelevant.
    for (auto added = standin_->find("handler_added", first_); added && added->index < page->index;
         added = standin_->find("handler_added", added->index + 1))
        watched.push_back(added->record["event"]);
    std::ranges::sort(watched);
    EXPECT_EQ(watched, (std::vector<std::string>{"FrameNavigationStarting", "NavigationCompleted",
                                                 "NavigationStarting", "NewWindowRequested", "PermissionRequested",
                                                 "WebMessageReceived"}));
}

TEST_F(WebView2WithStandin, ScriptsWaitForThePagesOwnNavigationAndThenRunInOrder) {
    const auto starting = next("navigation_starting", first_);
    ASSERT_TRUE(starting.has_value());
    EXPECT_EQ(starting->record["cancel"], false);
    // These scripts are issued before the page has loaded and must be held back.
    view_->run_script("first()");
    view_->run_script("second('ü')");
    // Another navigation's completion, a failed one, is not the page's.
    const json away = act({{"command", "navigate"}, {"uri", "https://example.com/"}}, "navigation_starting");
    ASSERT_EQ(away["cancel"], true);
    auto failed = next("navigation_completed", first_);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->record["id"], away["id"]);
    EXPECT_EQ(records_since(first_, "script"), std::vector<json>{});

    // Records from here on cover the load and the scripts it releases.
    const std::size_t before_load = standin_->records().size();
    load_page();
    view_->run_script("third()");
    std::vector<std::string> scripts;
    testing::eventually(
        [&] {
            scripts.clear();
            for (const auto& script : records_since(before_load, "script")) scripts.push_back(script["script"]);
            // Wait for at least three, then require the held scripts in their order, followed by
            // the one issued after the load.
            return scripts.size() >= 3;
        },
        STEP_LIMIT, 10ms);
    EXPECT_EQ(scripts, (std::vector<std::string>{"first()", "second('ü')", "third()"}));
}

TEST_F(WebView2WithStandin, ThePageGoesNowhereElseOpensNoWindowAndGetsNoPermission) {
    load_page();
    struct Case {
        json command;
        std::string answer;
        json decided;  // the members of the answer that the view's handlers set
    };
    // Navigations elsewhere, including about:blank and frames, are cancelled; a new window request
    // is handled without giving a window.
    const std::vector<Case> cases{
        {{{"command", "navigate"}, {"uri", "https://example.com/"}}, "navigation_starting", {{"cancel", true}}},
        {{{"command", "navigate"}, {"uri", "about:blank"}}, "navigation_starting", {{"cancel", true}}},
        {{{"command", "frame_navigation"}, {"uri", "https://example.com/frame"}}, "navigation_starting",
         {{"cancel", true}}},
        {{{"command", "new_window"}, {"uri", "https://example.com/"}}, "new_window",
         {{"handled", true}, {"given_a_window", false}}},
        {{{"command", "permission"}, {"kind", 1}}, "permission", {{"state", 2}}},  // the microphone: denied
        {{{"command", "permission"}, {"kind", 6}}, "permission", {{"state", 2}}},  // reading the clipboard
    };
    for (const auto& c : cases) {
        const json answer = act(c.command, c.answer);
        for (const auto& [member, value] : c.decided.items()) EXPECT_EQ(answer[member], value) << c.command;
    }
}

TEST_F(WebView2WithStandin, ThePagesMessagesReachTheHandlerAsTheirText) {
    load_page();
    // JSON text, non-ASCII text with an emoji, and an empty string must each arrive unchanged and
    // in order.
    const std::vector<std::string> sent{R"({"cmd":"get_history"})", "Grüße 🎙", ""};
    for (const auto& text : sent) {
        EXPECT_EQ(act({{"command", "post_message"}, {"text", text}}, "web_message")["delivered"], true);
    }
    EXPECT_EQ(messages_, sent);
}

TEST_F(WebView2WithStandin, ReleasingTheViewRemovesEveryHandlerAndThenClosesIt) {
    load_page();
    const std::size_t before = standin_->records().size();
    // Releasing the view has to remove the handlers and then close, as the records below check.
    view_.reset();
    const auto closed = next("closed", before);
    ASSERT_TRUE(closed.has_value());
    std::vector<std::string> removed;
    for (const auto& record : records_since(before, "handler_removed")) {
        // known is true when the removal names a handler the runtime had registered.
        EXPECT_EQ(record["known"], true) << record;
        removed.push_back(record["event"]);
    }
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<std::string>{"FrameNavigationStarting", "NavigationCompleted",
                                                 "NavigationStarting", "NewWindowRequested", "PermissionRequested",
                                                 "WebMessageReceived"}));
    // The first removal must be logged before the close.
    EXPECT_LT(standin_->find("handler_removed", before)->index, closed->index);
}

}  // namespace
}  // namespace sorvantel
