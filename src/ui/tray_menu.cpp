/*
 * Supplies the settings window's options and builds the tray menu. It keeps the status item so its
 * text can change later, and the ids by which clicks on Open and Quit are recognised.
 */
#include "ui/tray_menu.hpp"

namespace sorvantel {

platform::WindowOptions settings_window_options() {
    return {.title = std::string(WINDOW_TITLE),
            .width = WINDOW_WIDTH,
            .height = WINDOW_HEIGHT,
            .resizable = false,
            .visible = true};
}

std::expected<TrayMenuItems, std::string> build_tray_menu(platform::TrayMenu& menu) {
    auto status = menu.append_item(STATUS_ITEM_TEXT, false);
    if (!status) return std::unexpected(status.error());
    auto open = menu.append_item(OPEN_ITEM_TEXT, true);
    if (!open) return std::unexpected(open.error());
    if (auto separator = menu.append_separator(); !separator) return std::unexpected(separator.error());
    auto quit = menu.append_item(QUIT_ITEM_TEXT, true);
    if (!quit) return std::unexpected(quit.error());
    // Only the status item object is kept; Open and Quit are reduced to their ids.
    return TrayMenuItems{.status = std::move(*status), .open_id = (*open)->id(), .quit_id = (*quit)->id()};
}

}  // namespace sorvantel
