// Puts up the program's tray icon as tray mode does. With a file as its
// argument it writes the file once the icon exists and keeps the icon until
// the process is killed: a copy of the program, as far as its tray icon
// goes. With "--until-shown" it ends (exit code 0) once a notification area
// has shown the icon and the program has handled that.
#include <cstdio>
#include <string_view>

#include "platform/linux/gtk/gtk_event_loop.hpp"
#include "ui/tray_icon_image.hpp"
#include "ui/ui_context.hpp"

// After the program's headers: Xlib's macros (Status) would break them.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using namespace sorvantel;

GtkWidget* tray_window() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next)
        if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkTrayIcon") found = GTK_WIDGET(item->data);
    g_list_free(windows);
    return found;
}

// Sees each X event before GTK handles it: once the notification area maps
// the icon's window, the loop ends after GTK has handled that.
GdkFilterReturn on_x_event(GdkXEvent* x_event, GdkEvent*, gpointer proxy) {
    const auto* event = static_cast<const XEvent*>(x_event);
    GtkWidget* tray = event->type == MapNotify ? tray_window() : nullptr;
    GdkWindow* window = tray != nullptr ? gtk_widget_get_window(tray) : nullptr;
    if (window != nullptr && gdk_x11_window_get_xid(window) == event->xmap.window)
        static_cast<EventProxy*>(proxy)->post(ui_event::Quit{});
    return GDK_FILTER_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool until_shown = std::string_view(argv[1]) == "--until-shown";
    auto loop = platform::gtk::GtkEventLoop::create();
    if (!loop) return 1;
    auto menu = (*loop)->create_tray_menu();
    auto image = tray_icon_image();
    if (!menu || !image) return 1;
    auto icon = (*loop)->create_tray_icon({.tooltip = "Sorvantel", .image = std::move(*image), .menu = *menu});
    if (!icon) {
        std::fprintf(stderr, "%s\n", icon.error().c_str());
        return 1;
    }
    EventProxy proxy = ui_event_proxy((*loop)->proxy());
    if (until_shown) {
        gdk_window_add_filter(nullptr, on_x_event, &proxy);
    } else if (std::FILE* ready = std::fopen(argv[1], "w")) {
        std::fclose(ready);
    } else {
        return 1;
    }
    return (*loop)->run([](platform::LoopEvent event, platform::ControlFlow& control) {
        const auto* ui = platform::posted_event<UiEvent>(event);
        if (ui != nullptr && std::holds_alternative<ui_event::Quit>(*ui)) control.exit(0);
    });
}
