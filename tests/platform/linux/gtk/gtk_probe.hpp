#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sorvantel::testing {

// What the desktop shows of a top-level window, found by its title.
struct ToplevelInfo {
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool visible = false;
};
std::optional<ToplevelInfo> find_toplevel(std::string_view title);

// Saves what the window shows as a PNG; false when it cannot.
bool save_screenshot(std::string_view title, const std::filesystem::path& path);

// The colour of one pixel the window shows, as 0xRRGGBB.
std::optional<unsigned> pixel_at(std::string_view title, int x, int y);

// Clicks the menu item with this label in any of the program's menus;
// false when there is none.
bool activate_menu_item(std::string_view label);

// Whether a tray icon of the older system tray (XEmbed) exists, as GTK's
// status icon makes one.
bool system_tray_icon_exists();

// Clicks the window's close button, as the window manager would.
void request_close(std::string_view title);

// The centre of the program's icon in an older notification area, in screen
// coordinates, once the area shows it.
std::optional<std::pair<int, int>> system_tray_icon_centre();

// Whether the menu item with this label is on the screen.
bool menu_item_shown(std::string_view label);

// Whether a notification area of the older kind (an XEmbed system tray) runs
// on the display.
bool system_tray_manager_exists();

// The runtime folder as GLib sees it: read from XDG_RUNTIME_DIR at its first
// use in the process and kept from then on.
std::filesystem::path glib_runtime_dir();

}  // namespace sorvantel::testing
