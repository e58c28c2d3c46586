#pragma once

#include <memory>

#include <windows.h>

#include "base/windows/com_apartment.hpp"
#include "platform/event_loop.hpp"
#include "platform/loop_queue.hpp"

namespace sorvantel::platform::win32 {

// The user-interface thread's Win32 message loop. The thread is in a
// single-threaded COM apartment for as long as the loop exists, as the web
// view's controls need.
class Win32EventLoop : public EventLoop {
public:
    static std::expected<std::unique_ptr<Win32EventLoop>, std::string> create();
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    Proxy proxy() override;
    int run(LoopHandler handler) override;
    std::expected<std::unique_ptr<Window>, std::string> create_window(const WindowOptions& options) override;
    std::expected<std::unique_ptr<WebView>, std::string> create_web_view(Window& window, std::string html,
                                                                         PageMessageHandler handler) override;
    std::expected<std::shared_ptr<TrayMenu>, std::string> create_tray_menu() override;
    std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(TrayIconOptions options) override;

    // Hands one event to the handler while the loop runs; false once the
    // handler has asked to leave (or the loop is not running).
    bool dispatch(LoopEvent event);

private:
    explicit Win32EventLoop(windows::ComApartment com);
    static LRESULT CALLBACK wake_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Hands the queued events over one at a time, in posting order.
    void drain();

    // Left last, once all else of the loop is gone.
    windows::ComApartment com_;
    std::shared_ptr<LoopQueue> queue_;
    HWND wake_window_ = nullptr;  // the loop's message-only window
    LoopHandler handler_;
    bool running_ = false;
    // A handler that pumps messages itself must not be entered again.
    bool in_handler_ = false;
    bool pumping_ = false;  // inside run's GetMessageW loop
    int exit_code_ = 0;
};

}  // namespace sorvantel::platform::win32
