#include "platform/linux/gtk/gtk_event_loop.hpp"

#include <gtk/gtk.h>

#include "platform/linux/gtk/gtk_tray.hpp"
#include "platform/linux/gtk/gtk_web_view.hpp"
#include "platform/linux/gtk/gtk_window.hpp"

namespace sorvantel::platform::gtk {
namespace {

// What a scheduled drain needs; a closed queue gives no events, so the loop,
// which closes it before it goes, is touched only while it exists.
struct DrainTarget {
    std::shared_ptr<LoopQueue> queue;
    GtkEventLoop* loop;
};

// Runs on the loop's thread: hands the queued events over one at a time, in
// posting order, while the loop runs. Events that arrive meanwhile are taken
// in the same pass.
gboolean drain_queue(gpointer data) {
    const auto& target = *static_cast<DrainTarget*>(data);
    target.queue->woken();
    while (auto event = target.queue->take()) {
        if (!target.loop->dispatch(loop_event::Posted{std::move(*event)})) break;
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

// The wake-up is an idle callback of the main loop.
GtkEventLoop::GtkEventLoop()
    : queue_(std::make_shared<LoopQueue>([this] {
          g_idle_add_full(
              G_PRIORITY_DEFAULT, drain_queue, new DrainTarget{queue_, this},
              [](gpointer data) { delete static_cast<DrainTarget*>(data); });
          return true;
      })) {}

std::expected<std::unique_ptr<GtkEventLoop>, std::string> GtkEventLoop::create() {
    if (gtk_init_check(nullptr, nullptr) == FALSE) return std::unexpected("cannot open the display");
    return std::unique_ptr<GtkEventLoop>(new GtkEventLoop());
}

GtkEventLoop::~GtkEventLoop() { queue_->close(); }

Proxy GtkEventLoop::proxy() { return queue_proxy(queue_); }

int GtkEventLoop::run(LoopHandler handler) {
    handler_ = std::move(handler);
    running_ = true;
    exit_code_ = 0;
    if (dispatch(loop_event::Started{})) {
        // Before the loop runs the events wait; from here on they are drained.
        queue_->begin_waking();
        gtk_main();
    }
    running_ = false;
    queue_->close();
    return exit_code_;
}

bool GtkEventLoop::dispatch(LoopEvent event) {
    if (!running_) return false;
    ControlFlow control;
    handler_(std::move(event), control);
    if (const auto code = control.exit_code()) {
        exit_code_ = *code;
        running_ = false;
        if (gtk_main_level() > 0) gtk_main_quit();
        return false;
    }
    return true;
}

std::expected<std::unique_ptr<Window>, std::string> GtkEventLoop::create_window(const WindowOptions& options) {
    return GtkWindowImpl::create(*this, options);
}

std::expected<std::unique_ptr<WebView>, std::string> GtkEventLoop::create_web_view(Window& window, std::string html,
                                                                                   PageMessageHandler handler) {
    auto* gtk_window = dynamic_cast<GtkWindowImpl*>(&window);
    if (gtk_window == nullptr) return std::unexpected("the window does not belong to this event loop");
    return GtkWebViewImpl::create(*gtk_window, std::move(html), std::move(handler));
}

std::expected<std::shared_ptr<TrayMenu>, std::string> GtkEventLoop::create_tray_menu() {
    return std::make_shared<GtkTrayMenu>();
}

std::expected<std::unique_ptr<TrayIcon>, std::string> GtkEventLoop::create_tray_icon(TrayIconOptions options) {
    return GtkTrayIcon::create(std::move(options));
}

}  // namespace sorvantel::platform::gtk
