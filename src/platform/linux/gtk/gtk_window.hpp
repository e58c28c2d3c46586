#pragma once

#include <expected>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/window.hpp"

namespace sorvantel::platform::gtk {

class GtkEventLoop;

// A top-level GTK window. Its close button is reported to the loop as
// CloseRequested and never destroys it. It must not outlive its loop.
class GtkWindowImpl : public Window {
public:
    static std::expected<std::unique_ptr<GtkWindowImpl>, std::string> create(GtkEventLoop& loop,
                                                                             const WindowOptions& options);
    ~GtkWindowImpl() override;
    GtkWindowImpl(const GtkWindowImpl&) = delete;
    GtkWindowImpl& operator=(const GtkWindowImpl&) = delete;

    void set_visible(bool visible) override;
    bool is_visible() const override;
    bool is_minimised() const override;
    bool is_foreground() const override;
    void focus() override;

    // Puts the widget in as the window's only content, at the window's size.
    void set_content(GtkWidget* content);

private:
    GtkWindowImpl(GtkEventLoop& loop, GtkWidget* window, int width, int height);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

    GtkEventLoop& loop_;
    GtkWidget* window_;  // destroyed with this object
    int width_;
    int height_;
};

}  // namespace sorvantel::platform::gtk
