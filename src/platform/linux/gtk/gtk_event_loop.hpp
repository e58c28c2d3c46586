#pragma once

#include <memory>

#include "platform/event_loop.hpp"
#include "platform/loop_queue.hpp"

namespace sorvantel::platform::gtk {

// The user-interface thread's GTK main loop.
class GtkEventLoop : public EventLoop {
public:
    // Opens the display; the calling thread becomes the user-interface thread.
    static std::expected<std::unique_ptr<GtkEventLoop>, std::string> create();
    ~GtkEventLoop() override;
    GtkEventLoop(const GtkEventLoop&) = delete;
    GtkEventLoop& operator=(const GtkEventLoop&) = delete;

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
    GtkEventLoop();

    std::shared_ptr<LoopQueue> queue_;
    LoopHandler handler_;
    bool running_ = false;
    int exit_code_ = 0;
};

}  // namespace sorvantel::platform::gtk
