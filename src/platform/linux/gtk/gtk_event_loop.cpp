#include "platform/linux/gtk/gtk_event_loop.hpp"

#include <gtk/gtk.h>

#include "platform/linux/gtk/gtk_tray.hpp"
#include "platform/linux/gtk/gtk_web_view.hpp"
#include "platform/linux/gtk/gtk_window.hpp"

namespace sorvantel::platform {

std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop() {
    if (gtk_init_check(nullptr, nullptr) == FALSE) return std::unexpected("cannot open the display");
    return std::make_unique<gtk::GtkEventLoop>();
}

namespace gtk {
namespace {

// Runs on the loop's thread: hands the queued events over one at a time, in
// posting order, while the loop runs. Events that arrive meanwhile are taken
// in the same pass. A closed queue has no loop and no events.
gboolean drain_queue(gpointer data) {
    const auto& queue = *static_cast<std::shared_ptr<LoopQueue>*>(data);
    for (;;) {
        std::unique_lock lock(queue->mutex);
        if (queue->events.empty() || queue->loop == nullptr) {
            queue->drain_scheduled = false;
            return G_SOURCE_REMOVE;
        }
        std::any event = std::move(queue->events.front());
        queue->events.pop_front();
        GtkEventLoop* loop = queue->loop;
        lock.unlock();
        if (!loop->dispatch(loop_event::Posted{std::move(event)})) {
            lock.lock();
            queue->drain_scheduled = false;
            return G_SOURCE_REMOVE;
        }
    }
}

void schedule_drain_locked(const std::shared_ptr<LoopQueue>& queue) {
    if (queue->drain_scheduled) return;
    queue->drain_scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT, drain_queue, new std::shared_ptr<LoopQueue>(queue),
        [](gpointer data) { delete static_cast<std::shared_ptr<LoopQueue>*>(data); });
}

}  // namespace

GtkEventLoop::GtkEventLoop() : queue_(std::make_shared<LoopQueue>()) {}

GtkEventLoop::~GtkEventLoop() { close_queue(); }

void GtkEventLoop::close_queue() {
    std::lock_guard lock(queue_->mutex);
    queue_->alive = false;
    queue_->loop = nullptr;
    queue_->events.clear();
}

Proxy GtkEventLoop::proxy() {
    return Proxy([queue = queue_](std::any event) {
        std::lock_guard lock(queue->mutex);
        if (!queue->alive) return false;
        queue->events.push_back(std::move(event));
        // Before the loop runs the events wait; run schedules the first drain.
        if (queue->loop != nullptr) schedule_drain_locked(queue);
        return true;
    });
}

int GtkEventLoop::run(LoopHandler handler) {
    handler_ = std::move(handler);
    running_ = true;
    exit_code_ = 0;
    if (dispatch(loop_event::Started{})) {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->loop = this;
            if (!queue_->events.empty()) schedule_drain_locked(queue_);
        }
        gtk_main();
    }
    running_ = false;
    close_queue();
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

}  // namespace gtk
}  // namespace sorvantel::platform
