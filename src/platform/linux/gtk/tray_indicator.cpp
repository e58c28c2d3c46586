#include "platform/linux/gtk/tray_indicator.hpp"

#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace sorvantel::platform::gtk {
namespace {

// GtkStatusIcon is deprecated, and the only way into an older notification area.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void pop_up_menu(AppIndicator* indicator) {
    if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, nullptr);
}

void on_activate(GtkStatusIcon*, gpointer indicator) { pop_up_menu(APP_INDICATOR(indicator)); }

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer indicator) { pop_up_menu(APP_INDICATOR(indicator)); }

// Changes nothing while the visibility stays.
void on_new_status(AppIndicator* indicator, const gchar*, gpointer status_icon) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon),
                                app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

// Made shown, and never named: a status icon puts its window up as it is
// made, and hiding or naming it then takes that window down and up again.
// Its window class stays the program's own name.
GtkStatusIcon* make_status_icon(AppIndicator* indicator) {
    const gchar* dir = app_indicator_get_icon_theme_path(indicator);
    const gchar* name = app_indicator_get_icon(indicator);
    const std::string file = (std::filesystem::path(dir ? dir : "") / (name ? name : "")).string() + ".png";
    GtkStatusIcon* icon = gtk_status_icon_new_from_file(file.c_str());
    if (const gchar* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
    g_signal_connect(icon, "activate", G_CALLBACK(on_activate), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), indicator);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_new_status), icon);
    on_new_status(indicator, nullptr, icon);
    return icon;
}

// The library forgets the status icon after this.
void drop_status_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(indicator, icon);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

struct SorvantelIndicator {
    AppIndicator parent;
};

struct SorvantelIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(SorvantelIndicator, sorvantel_indicator, APP_INDICATOR_TYPE)

void sorvantel_indicator_class_init(SorvantelIndicatorClass* type) {
    AppIndicatorClass* indicator = APP_INDICATOR_CLASS(type);
    indicator->fallback = make_status_icon;
    indicator->unfallback = drop_status_icon;
}

void sorvantel_indicator_init(SorvantelIndicator*) {}

}  // namespace

AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const std::filesystem::path& icon_dir) {
    return APP_INDICATOR(g_object_new(sorvantel_indicator_get_type(), "id", id, "category", "ApplicationStatus",
                                      "icon-name", icon_name, "icon-theme-path", icon_dir.c_str(), nullptr));
}

}  // namespace sorvantel::platform::gtk
