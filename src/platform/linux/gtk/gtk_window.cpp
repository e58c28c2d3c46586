/*
 * Wraps a GTK top-level window for the GTK event loop. create checks the size, sets the title,
 * size and resizability, and routes the close button to the loop as CloseRequested instead of
 * letting GTK destroy the window. Only the destructor destroys it, after disconnecting its
 * handler. set_content puts one child into the window at the window's fixed size, replacing any
 * earlier child; the web view uses it.
 */
#include "platform/linux/gtk/gtk_window.hpp"

#include "platform/linux/gtk/gtk_event_loop.hpp"

namespace sorvantel::platform::gtk {

std::expected<std::unique_ptr<GtkWindowImpl>, std::string> GtkWindowImpl::create(GtkEventLoop& loop,
                                                                                  const WindowOptions& options) {
    // A size such as 0 × 600 is refused before any widget exists.
    if (options.width <= 0 || options.height <= 0) return std::unexpected("the window size must be positive");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return std::unexpected("cannot create a window");
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    // A window that cannot be resized takes its content's requested size.
    gtk_widget_set_size_request(window, options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable ? TRUE : FALSE);
    // The object owns the top-level widget and destroys it in its destructor.
    auto self = std::unique_ptr<GtkWindowImpl>(new GtkWindowImpl(loop, window, options.width, options.height));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
    if (options.visible) gtk_widget_show(window);
    return self;
}

GtkWindowImpl::GtkWindowImpl(GtkEventLoop& loop, GtkWidget* window, int width, int height)
    : loop_(loop), window_(window), width_(width), height_(height) {}

GtkWindowImpl::~GtkWindowImpl() {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // When the loop is not running dispatch does nothing and returns false; the window stays open
    // either way.
    static_cast<GtkWindowImpl*>(self)->loop_.dispatch(loop_event::CloseRequested{});
    return TRUE;  // the handler decides; GTK must not destroy the window
}

void GtkWindowImpl::set_visible(bool visible) {
    if (visible) gtk_widget_show(window_);
    else gtk_widget_hide(window_);
}

bool GtkWindowImpl::is_visible() const { return gtk_widget_get_visible(window_) != FALSE; }

bool GtkWindowImpl::is_minimised() const {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    // A window not yet realised has no GdkWindow and counts as not minimised.
    return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkWindowImpl::is_foreground() const { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; }

void GtkWindowImpl::focus() { gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME); }

void GtkWindowImpl::set_content(GtkWidget* content) {
    // Removing the old child drops only the window's reference, so a child held elsewhere, as the
    // web view holds its own, survives.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) gtk_container_remove(GTK_CONTAINER(window_), old);
    // The child asks for the window's size, which a window that cannot be resized then takes.
    gtk_widget_set_size_request(content, width_, height_);
    gtk_container_add(GTK_CONTAINER(window_), content);
    gtk_widget_show(content);
}

}  // namespace sorvantel::platform::gtk
