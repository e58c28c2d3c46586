/*
 * Lets tests look into a GTK program from inside its own process. Each query walks GTK's list of
 * top-level windows again: a window is matched by its exact title, a menu popup by the label of
 * one of its items, and the tray icon by its GObject type name. Window queries then read the
 * GdkWindow that a realized toplevel has, and without one they give no size, picture or pixel. The
 * tray manager check alone leaves GTK aside and asks the X server over a connection of its own.
 */
#include "gtk_probe.hpp"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace sorvantel::testing {
namespace {

// The scan goes on after a match, so when several windows share a title the last one in GTK's list
// wins. A window with no title never matches.
GtkWindow* toplevel_titled(std::string_view title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const gchar* window_title = gtk_window_get_title(window);
        if (window_title != nullptr && title == window_title) found = window;
    }
    // Only the list is freed. GTK's toplevel list holds no references of its own, so the windows
    // in it are not unreferenced.
    g_list_free(windows);
    return found;
}

}  // namespace

std::optional<ToplevelInfo> find_toplevel(std::string_view title) {
    GtkWindow* window = toplevel_titled(title);
    if (window == nullptr) return std::nullopt;
    ToplevelInfo info;
    info.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
    info.resizable = gtk_window_get_resizable(window) != FALSE;
    // Width and height stay 0 by 0 while the window has no GdkWindow, that is, before it is
    // realized.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
        info.width = gdk_window_get_width(gdk_window);
        info.height = gdk_window_get_height(gdk_window);
    }
    return info;
}

bool save_screenshot(std::string_view title, const std::filesystem::path& path) {
    GtkWindow* window = toplevel_titled(title);
    if (window == nullptr) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr) return false;
    // Grabs the whole window, from its origin (0, 0) to its current width and height. A null
    // pixbuf means the area could not be read.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                                   gdk_window_get_height(gdk_window));
    if (pixbuf == nullptr) return false;
    // Makes the folder the PNG goes into. This overload throws std::filesystem_error when it
    // cannot, rather than returning false.
    std::filesystem::create_directories(path.parent_path());
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return saved;
}

std::optional<unsigned> pixel_at(std::string_view title, int x, int y) {
    GtkWindow* window = toplevel_titled(title);
    GdkWindow* gdk_window = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (gdk_window == nullptr) return std::nullopt;
    // A 1 by 1 grab at (x, y) in window coordinates.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, x, y, 1, 1);
    if (pixbuf == nullptr) return std::nullopt;
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
    // The first three bytes are red, green and blue, packed as 0xRRGGBB. Red 0x12, green 0x34 and
    // blue 0x56 give 0x123456. Any alpha byte is ignored.
    const unsigned colour = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
    g_object_unref(pixbuf);
    return colour;
}

namespace {

// Every menu lives in a popup window of its own, listed with the toplevels.
GtkMenuItem* menu_item_labelled(std::string_view label) {
    GList* windows = gtk_window_list_toplevels();
    GtkMenuItem* found = nullptr;
    // Stops at the first popup holding a matching item. Within that popup the inner loop runs on,
    // so its last matching item wins.
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        // Every toplevel is a GtkWindow and so a GtkBin. Only windows whose one child is a GtkMenu
        // are searched.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child == nullptr || !GTK_IS_MENU(child)) continue;
        GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* entry = entries; entry != nullptr; entry = entry->next) {
            if (!GTK_IS_MENU_ITEM(entry->data)) continue;
            const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data));
            if (text != nullptr && label == text) found = GTK_MENU_ITEM(entry->data);
        }
        g_list_free(entries);
    }
    g_list_free(windows);
    return found;
}

GtkWidget* system_tray_icon() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next)
        if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkTrayIcon") found = GTK_WIDGET(item->data);
    g_list_free(windows);
    return found;
}

}  // namespace

bool activate_menu_item(std::string_view label) {
    GtkMenuItem* found = menu_item_labelled(label);
    if (found == nullptr) return false;
    // Emits the item's "activate" signal, as a click on it would.
    gtk_menu_item_activate(found);
    return true;
}

bool menu_item_shown(std::string_view label) {
    GtkMenuItem* found = menu_item_labelled(label);
    // Existing is not enough: the item must also be mapped, meaning its menu is popped up.
    return found != nullptr && gtk_widget_get_mapped(GTK_WIDGET(found));
}

bool system_tray_icon_exists() { return system_tray_icon() != nullptr; }

std::optional<std::pair<int, int>> system_tray_icon_centre() {
    GtkWidget* icon = system_tray_icon();
    // The icon is a GtkPlug. It is embedded only once a notification area has taken it in, and
    // before that there is no centre to report.
    if (icon == nullptr || !gtk_plug_get_embedded(GTK_PLUG(icon))) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(icon);
    if (window == nullptr || !gdk_window_is_viewable(window)) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    // The origin is in screen coordinates, and the halves are rounded down. An icon at (100, 5) of
    // 24 by 23 gives (112, 16).
    return std::pair(x + gdk_window_get_width(window) / 2, y + gdk_window_get_height(window) / 2);
}

void request_close(std::string_view title) {
    // Asks as the window manager's close button would, so the window's delete-event handlers still
    // run. Nothing happens when no window has this title.
    if (GtkWindow* window = toplevel_titled(title)) gtk_window_close(window);
}

bool system_tray_manager_exists() {
    // A connection of its own to the display in DISPLAY, closed before returning, so GTK's
    // connection is left alone.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // Under the freedesktop system tray convention, a notification area owns _NET_SYSTEM_TRAY_S0
    // for screen 0 while it runs. Any owner therefore means one is there.
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False));
    XCloseDisplay(display);
    return owner != None;
}

std::filesystem::path glib_runtime_dir() { return g_get_user_runtime_dir(); }

}  // namespace sorvantel::testing
