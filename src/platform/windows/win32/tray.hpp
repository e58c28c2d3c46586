#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace sorvantel::platform::win32 {

// The tray menu of the notification area, used on the user-interface thread.
std::expected<std::shared_ptr<TrayMenu>, std::string> create_win32_tray_menu();

// The icon in the notification area, with the menu of create_win32_tray_menu.
// Clicks reach the menu's click handler on the calling thread through its
// message loop.
std::expected<std::unique_ptr<TrayIcon>, std::string> create_win32_tray_icon(TrayIconOptions options);

}  // namespace sorvantel::platform::win32
