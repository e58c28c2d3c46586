#pragma once

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/tray.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace sorvantel::platform {

namespace loop_event {
// The first event of every run.
struct Started {};
// The user asked to close the window; it stays open unless the handler acts.
struct CloseRequested {};
// What a proxy posted, as it was posted: the loop never looks inside.
struct Posted {
    std::any event;
};
}  // namespace loop_event

using LoopEvent = std::variant<loop_event::Started, loop_event::CloseRequested, loop_event::Posted>;

// The posted event if it is a T, otherwise null.
template <class T>
const T* posted_event(const LoopEvent& event) {
    const auto* posted = std::get_if<loop_event::Posted>(&event);
    return posted != nullptr ? std::any_cast<T>(&posted->event) : nullptr;
}

// Posts events to the loop's thread from any thread. Copies post to the same
// loop.
class Proxy {
public:
    using PostFn = std::function<bool(std::any event)>;

    Proxy() = default;
    explicit Proxy(PostFn post) : post_(std::make_shared<PostFn>(std::move(post))) {}

    // False once the loop is gone, and for a proxy of no loop.
    bool post(std::any event) const { return post_ && *post_ && (*post_)(std::move(event)); }

private:
    std::shared_ptr<PostFn> post_;
};

// What the loop does after the handler returns: wait for the next event, or
// leave with an exit code.
class ControlFlow {
public:
    void wait() { exit_code_.reset(); }
    void exit(int code) { exit_code_ = code; }
    std::optional<int> exit_code() const { return exit_code_; }

private:
    std::optional<int> exit_code_;
};

using LoopHandler = std::function<void(LoopEvent event, ControlFlow& control)>;

// The user-interface thread's event loop and the factory of everything that
// lives on it. Every member is used on the thread that made the loop, except
// that proxies may post from any thread.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Events posted through the proxy reach the handler one at a time in
    // posting order, also those posted before run. Once the loop is gone a
    // post fails.
    virtual Proxy proxy() = 0;

    // Calls the handler for every event until it asks to leave; returns the
    // exit code it gave.
    virtual int run(LoopHandler handler) = 0;

    virtual std::expected<std::unique_ptr<Window>, std::string> create_window(const WindowOptions& options) = 0;

    // A web view filling the window, showing the page.
    virtual std::expected<std::unique_ptr<WebView>, std::string> create_web_view(Window& window, std::string html,
                                                                                 PageMessageHandler handler) = 0;

    virtual std::expected<std::shared_ptr<TrayMenu>, std::string> create_tray_menu() = 0;
    virtual std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(TrayIconOptions options) = 0;
};

}  // namespace sorvantel::platform
