#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace sorvantel {

// The settings window: fixed size, not resizable, visible when made.
inline constexpr std::string_view WINDOW_TITLE = "Sorvantel";
inline constexpr int WINDOW_WIDTH = 430;
inline constexpr int WINDOW_HEIGHT = 620;
platform::WindowOptions settings_window_options();

inline constexpr std::string_view STATUS_ITEM_TEXT = "Loading model ...";
inline constexpr std::string_view OPEN_ITEM_TEXT = "Open Sorvantel";
inline constexpr std::string_view QUIT_ITEM_TEXT = "Quit Sorvantel";

struct TrayMenuItems {
    std::shared_ptr<platform::MenuItem> status;  // disabled; shows status texts
    std::string open_id;
    std::string quit_id;
};

// Appends the status item, "Open Sorvantel", a separator and "Quit
// Sorvantel", in that order; the first append that fails is the error.
std::expected<TrayMenuItems, std::string> build_tray_menu(platform::TrayMenu& menu);

}  // namespace sorvantel
