#pragma once

#include <filesystem>

typedef struct _AppIndicator AppIndicator;

namespace sorvantel::platform::gtk {

// A new Ayatana AppIndicator for the status notifier hosts, showing the PNG
// `icon_name`.png of `icon_dir`. Where no host runs, its stand-in in an older
// notification area (an XEmbed system tray) is a GTK status icon made here:
// the library's own stand-in names its status icon after the icon's window
// is up, which makes GTK take that window down and put it up again; GTK's
// plug then carries a pending resize over to the new window and thaws it
// once too often ("Gdk-CRITICAL ... gdk_window_thaw_toplevel_updates").
AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const std::filesystem::path& icon_dir);

}  // namespace sorvantel::platform::gtk
