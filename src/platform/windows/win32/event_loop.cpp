#include "platform/windows/win32/event_loop.hpp"

#include <fmt/format.h>

#include "base/windows/com_apartment.hpp"
#include "base/windows/error_text.hpp"
#include "platform/windows/webview2/webview2.hpp"
#include "platform/windows/win32/tray.hpp"
#include "platform/windows/win32/window.hpp"
#include "platform/windows/win32/window_class.hpp"

namespace sorvantel::platform::win32 {
namespace {

constexpr const wchar_t* WAKE_CLASS = L"Sorvantel.EventLoop";
// Our own message: posted events wait in the loop's queue.
constexpr UINT WAKE_MESSAGE = WM_APP + 1;

}  // namespace

std::expected<std::unique_ptr<Win32EventLoop>, std::string> Win32EventLoop::create() {
    auto com = windows::ComApartment::enter_single_threaded();
    if (!com) {
        return std::unexpected(
            fmt::format("cannot enter a single-threaded COM apartment: {}", windows::hresult_text(com.error())));
    }
    auto loop = std::unique_ptr<Win32EventLoop>(new Win32EventLoop(std::move(*com)));
    if (auto registered = register_window_class(WAKE_CLASS, wake_proc); !registered)
        return std::unexpected(std::move(registered.error()));
    // A message-only window: never shown, it only receives our wake-ups.
    const HWND wake = CreateWindowExW(0, WAKE_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), loop.get());
    if (wake == nullptr)
        return std::unexpected(fmt::format("cannot create the event loop's window: {}", windows::last_error_text()));
    loop->wake_window_ = wake;
    loop->queue_->begin_waking();
    return loop;
}

// The wake-up is our message to the message-only window.
Win32EventLoop::Win32EventLoop(windows::ComApartment com)
    : com_(std::move(com)), queue_(std::make_shared<LoopQueue>([this] {
          return PostMessageW(wake_window_, WAKE_MESSAGE, 0, 0) != FALSE;
      })) {}

Win32EventLoop::~Win32EventLoop() {
    queue_->close();
    if (wake_window_ != nullptr) DestroyWindow(wake_window_);
}

Proxy Win32EventLoop::proxy() { return queue_proxy(queue_); }

LRESULT CALLBACK Win32EventLoop::wake_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* loop = window_object<Win32EventLoop>(window, message, lparam);
    if (message == WAKE_MESSAGE && loop != nullptr) {
        loop->queue_->woken();
        // Before the loop runs (a toolkit pumping messages while it starts),
        // the events wait; run() hands them over.
        loop->drain();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32EventLoop::drain() {
    while (running_ && !in_handler_) {
        auto event = queue_->take();
        if (!event) return;
        if (!dispatch(loop_event::Posted{std::move(*event)})) return;
    }
}

int Win32EventLoop::run(LoopHandler handler) {
    handler_ = std::move(handler);
    running_ = true;
    exit_code_ = 0;
    if (dispatch(loop_event::Started{})) {
        pumping_ = true;
        drain();
        MSG message{};
        // Leaving posts WM_QUIT, which also ends a modal loop (a menu) that
        // happens to run, and is taken here, so no later loop on this thread
        // finds it.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Someone else's WM_QUIT carries the code.
        if (running_) exit_code_ = static_cast<int>(message.wParam);
        pumping_ = false;
    }
    running_ = false;
    queue_->close();
    return exit_code_;
}

bool Win32EventLoop::dispatch(LoopEvent event) {
    if (!running_ || in_handler_) return running_;
    ControlFlow control;
    in_handler_ = true;
    handler_(std::move(event), control);
    in_handler_ = false;
    if (const auto code = control.exit_code()) {
        exit_code_ = *code;
        running_ = false;
        if (pumping_) PostQuitMessage(0);
        return false;
    }
    // A wake-up taken by a message pump inside the handler found it busy.
    queue_->wake_if_queued();
    return true;
}

std::expected<std::unique_ptr<Window>, std::string> Win32EventLoop::create_window(const WindowOptions& options) {
    auto window = Win32Window::create(*this, options);
    if (!window) return std::unexpected(std::move(window.error()));
    return std::move(*window);
}

std::expected<std::unique_ptr<WebView>, std::string> Win32EventLoop::create_web_view(Window& window, std::string html,
                                                                                     PageMessageHandler handler) {
    // Every window of this loop is one of ours.
    return webview2::create_webview2(static_cast<Win32Window&>(window).handle(), std::move(html), std::move(handler));
}

std::expected<std::shared_ptr<TrayMenu>, std::string> Win32EventLoop::create_tray_menu() {
    return create_win32_tray_menu();
}

std::expected<std::unique_ptr<TrayIcon>, std::string> Win32EventLoop::create_tray_icon(TrayIconOptions options) {
    return create_win32_tray_icon(std::move(options));
}

}  // namespace sorvantel::platform::win32
