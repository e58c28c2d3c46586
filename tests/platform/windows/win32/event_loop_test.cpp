/*
 * Exercises the Win32 event loop. Events posted through its proxy from any thread, before or
 * during a run, must arrive in posting order, and a proxy that outlives its loop must post into
 * nothing. Posts made while a handler pumps messages must be delivered after the handler returns,
 * and the loop's thread must sit in a single-threaded COM apartment. The settings window must open
 * at its DPI-scaled inner size, pass its close button to the handler and come back to the front.
 * Runs that might wait forever are ended by give_up_after or by a quit message from a helper
 * thread.
 */
#include "platform/windows/win32/event_loop.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "platform/windows/win32/window.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"

namespace sorvantel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Text of the Step that give_up_after posts; the prefix keeps it apart from any step a test posts
// itself.
constexpr std::string_view GIVE_UP = "test:give up";

// What the tests post: the loop carries events of any type.
struct Step {
    std::string text;
};
struct Quit {};

// Returns null, with a recorded failure, when creation fails, so callers need only check for null.
std::unique_ptr<EventLoop> make_loop() {
    auto loop = Win32EventLoop::create();
    if (!loop) ADD_FAILURE() << loop.error();
    return loop ? std::move(*loop) : nullptr;
}

// Null for any event that is not a posted Step, which lets a handler test and read in one
// condition.
const std::string* step_text(const LoopEvent& event) {
    const auto* step = posted_event<Step>(event);
    return step ? &step->text : nullptr;
}

// Ends a run that waits for something that never comes.
std::jthread give_up_after(Proxy proxy, std::chrono::milliseconds limit) {
    // Sleeps in 10 ms slices rather than for the whole limit, so that destroying the thread, which
    // requests stop and joins, returns within a slice once the test is over.
    return std::jthread([proxy = std::move(proxy), limit](std::stop_token stop) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        // Posts only when the limit ran out, never after a stop, so a finished test gets no stray
        // step.
        if (!stop.stop_requested()) proxy.post(Step{std::string(GIVE_UP)});
    });
}

TEST(Win32EventLoop, DeliversEventsFromOtherThreadsInPostingOrderAlsoThosePostedBeforeItRuns) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    Proxy proxy = loop->proxy();
    // More than a thread's message queue holds, were each post a message of its own.
    constexpr int EARLY = 12000, THREADS = 4, PER_THREAD = 500;
    // These posts are made before run, so the loop must keep all of them until it starts and
    // deliver them ahead of the threads' posts.
    for (int i = 0; i < EARLY; ++i) proxy.post(Step{std::to_string(i)});

    // The posters take turns under one lock, which fixes the posting order.
    std::mutex order;
    int next = EARLY;
    std::vector<std::jthread> posters;
    std::vector<std::string> seen;
    // run returns the code given to control.exit, here 7 once Quit arrives.
    const int code = loop->run([&](LoopEvent event, ControlFlow& control) {
        if (std::holds_alternative<loop_event::Started>(event)) {
            seen.push_back("started");
            for (int t = 0; t < THREADS; ++t) {
                // Each poster copies the proxy and shares the counter and lock by reference; seen
                // is touched only on the loop's thread, inside the handler.
                posters.emplace_back([&, proxy] {
                    for (int i = 0; i < PER_THREAD; ++i) {
                        std::lock_guard lock(order);
                        proxy.post(Step{std::to_string(next++)});
                        // The poster that takes the last number brings next to 12000 + 4 × 500 =
                        // 14000 and posts Quit while still holding the lock, so Quit follows every
                        // step.
                        if (next == EARLY + THREADS * PER_THREAD) proxy.post(Quit{});
                    }
                });
            }
        } else if (const auto* text = step_text(event)) {
            seen.push_back(*text);
        } else if (posted_event<Quit>(event) != nullptr) {
            control.exit(7);
        }
    });
    EXPECT_EQ(code, 7);
    std::vector<std::string> expected{"started"};
    // Expected: "started", then "0" to "13999", with the early steps first and the threads' steps
    // in the order the lock handed out numbers.
    for (int i = 0; i < EARLY + THREADS * PER_THREAD; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(seen, expected);
}

TEST(Win32EventLoop, AnEndedLoopTakesNoMorePostsAndLeavesNothingForTheNextLoop) {
    // Outlives its loop, to show that posts through a stale proxy go nowhere.
    Proxy stale;
    {
        auto loop = make_loop();
        ASSERT_NE(loop, nullptr);
        stale = loop->proxy();
        Proxy proxy = loop->proxy();
        proxy.post(Quit{});
        EXPECT_EQ(loop->run([](LoopEvent event, ControlFlow& control) {
            // Exits on the first posted event, the Quit posted before run.
            if (std::holds_alternative<loop_event::Posted>(event)) control.exit(3);
        }), 3);
        // A post made after run returned, while the loop still exists.
        stale.post(Step{"after the run"});
    }
    // A post from another thread after the loop is destroyed.
    std::jthread([stale] { stale.post(Step{"after the loop"}); }).join();

    auto next = make_loop();
    ASSERT_NE(next, nullptr);
    Proxy proxy = next->proxy();
    proxy.post(Step{"next"});
    // If "end" never came, GIVE_UP ends the run and shows up in seen, failing the comparison
    // below.
    auto give_up = give_up_after(proxy, 10s);
    std::vector<std::string> seen;
    std::jthread later;
    EXPECT_EQ(next->run([&](LoopEvent event, ControlFlow& control) {
        if (const auto* text = step_text(event)) {
            seen.push_back(*text);
            // The loop waits a moment with nothing to do: time for anything
            // the ended loop left behind to show.
            if (*text == "next") later = std::jthread([proxy] {
                std::this_thread::sleep_for(500ms);
                proxy.post(Step{"end"});
            });
            if (*text == "end" || *text == GIVE_UP) control.exit(0);
        }
    }), 0);
    // Neither stale post may appear in the next loop.
    EXPECT_EQ(seen, (std::vector<std::string>{"next", "end"}));
}

// A handler may pump messages itself (a modal menu, a toolkit that waits):
// what is posted meanwhile comes after it, not inside it, and is not left
// waiting for a later post.
TEST(Win32EventLoop, EventsPostedWhileTheHandlerPumpsMessagesFollowIt) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    auto window = loop->create_window({.title = "pump test", .width = 200, .height = 100});
    ASSERT_TRUE(window.has_value()) << window.error();
    // The reference cast throws std::bad_cast if the window is not a Win32Window.
    const HWND handle = dynamic_cast<Win32Window&>(**window).handle();
    Proxy proxy = loop->proxy();
    // A later post would fetch events left waiting: the run ends, with code 1,
    // by a quit message from outside instead.
    std::jthread give_up([thread = GetCurrentThreadId()](std::stop_token stop) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        // Posted to the test's own thread, which is the one running the loop.
        if (!stop.stop_requested()) PostThreadMessageW(thread, WM_QUIT, 1, 0);
    });
    std::vector<std::string> seen;
    EXPECT_EQ(loop->run([&](LoopEvent event, ControlFlow& control) {
        if (std::holds_alternative<loop_event::Started>(event)) {
            // A close message posted to the window reaches the handler as CloseRequested.
            PostMessageW(handle, WM_CLOSE, 0, 0);
        } else if (std::holds_alternative<loop_event::CloseRequested>(event)) {
            // Joined before pumping, so both posts are made before the handler starts its own
            // pump.
            std::jthread([proxy] {
                proxy.post(Step{"a"});
                proxy.post(Step{"b"});
            }).join();
            const auto until = std::chrono::steady_clock::now() + 300ms;
            while (std::chrono::steady_clock::now() < until) {
                MSG message{};
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
                std::this_thread::sleep_for(10ms);
            }
            seen.push_back("pumped");
        } else if (const auto* text = step_text(event)) {
            seen.push_back(*text);
            if (*text == "b") control.exit(0);
        }
    }), 0);
    // "pumped" coming first shows that nothing was delivered inside the handler.
    EXPECT_EQ(seen, (std::vector<std::string>{"pumped", "a", "b"}));
}

TEST(Win32EventLoop, TheLoopsThreadIsInASingleThreadedApartment) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // The test thread created the loop, so its apartment is the one checked.
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    // Either a plain or the main single-threaded apartment passes.
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
}

// The settings window beside Wine's notepad.
class Win32SettingsWindow : public ::testing::Test {
protected:
    // Notepad is started and focused first, so the close test can check that the window comes back
    // in front of it.
    void SetUp() override {
        notepad_ = testing::Notepad::start_focused(30s);
        ASSERT_NE(notepad_, nullptr) << "notepad never had the focus";
        loop_ = make_loop();
        ASSERT_NE(loop_, nullptr);
        auto window = loop_->create_window(
            {.title = "Sorvantel", .width = 430, .height = 620, .resizable = false, .visible = true});
        ASSERT_TRUE(window.has_value()) << window.error();
        window_ = std::move(*window);
        handle_ = dynamic_cast<Win32Window&>(*window_).handle();
    }

    std::unique_ptr<testing::Notepad> notepad_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<Window> window_;
    // The window's HWND, read once in SetUp and used for the raw Win32 checks.
    HWND handle_ = nullptr;
};

TEST_F(Win32SettingsWindow, OpensVisibleAtItsInnerSizeAndCannotBeResized) {
    EXPECT_EQ(FindWindowW(nullptr, L"Sorvantel"), handle_);
    EXPECT_TRUE(window_->is_visible());
    EXPECT_TRUE(IsWindowVisible(handle_));
    RECT client{};
    ASSERT_TRUE(GetClientRect(handle_, &client));
    const int dpi = static_cast<int>(GetDpiForWindow(handle_));
    // The inner size is given in 96-dpi units: at 144 dpi, 430 becomes MulDiv(430, 144, 96) = 645
    // pixels.
    EXPECT_EQ(client.right - client.left, MulDiv(430, dpi, 96));
    EXPECT_EQ(client.bottom - client.top, MulDiv(620, dpi, 96));
    const auto style = GetWindowLongPtrW(handle_, GWL_STYLE);
    // No sizing border and no maximise box keep the size fixed, while the minimise box and system
    // menu stay.
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "a sizing border";
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "a maximise button";
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_NE(style & WS_SYSMENU, 0) << "no close button";
}

TEST_F(Win32SettingsWindow, TheCloseButtonAsksTheHandlerWhichHidesItAndItComesBackInFront) {
    Proxy proxy = loop_->proxy();
    auto give_up = give_up_after(proxy, 20s);
    int close_requests = 0;
    bool exists_after_close = false, visible_after_close = true, in_front = false;
    const int code = loop_->run([&](LoopEvent event, ControlFlow& control) {
        if (std::holds_alternative<loop_event::Started>(event)) {
            // What the title bar's close button sends.
            PostMessageW(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (std::holds_alternative<loop_event::CloseRequested>(event)) {
            ++close_requests;
            // Hides instead of destroying, so the window must still exist afterwards.
            window_->set_visible(false);
            // The checks run on a later turn of the loop, after the close has been fully handled.
            proxy.post(Step{"test:closed"});
        } else if (const auto* text = step_text(event); text && *text == "test:closed") {
            exists_after_close = IsWindow(handle_) != FALSE;
            visible_after_close = window_->is_visible();
            // The notepad has the focus again; the tray's "Open" brings the window back.
            window_->set_visible(true);
            window_->focus();
            // Polls every 20 ms for up to 5 s, since bringing a window forward is not immediate.
            in_front = testing::eventually([&] { return window_->is_foreground(); }, 5s, 20ms);
            control.exit(0);
        } else if (text && *text == GIVE_UP) {
            // Code 1 fails the check on the code below.
            control.exit(1);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(close_requests, 1);
    EXPECT_TRUE(exists_after_close);
    EXPECT_FALSE(visible_after_close);
    EXPECT_TRUE(window_->is_visible());
    EXPECT_TRUE(in_front);
    // Checked again straight from Windows after run returned.
    EXPECT_EQ(GetForegroundWindow(), handle_);
}

}  // namespace
}  // namespace sorvantel::platform::win32
