#include "platform/windows/win32/tray.hpp"

#include "platform/windows/win32/tray_icon.hpp"
#include "platform/windows/win32/tray_menu.hpp"

namespace sorvantel::platform::win32 {

std::expected<std::shared_ptr<TrayMenu>, std::string> create_win32_tray_menu() {
    auto menu = Win32TrayMenu::create();
    if (!menu) return std::unexpected(menu.error());
    return std::shared_ptr<TrayMenu>(std::move(*menu));
}

std::expected<std::unique_ptr<TrayIcon>, std::string> create_win32_tray_icon(TrayIconOptions options) {
    auto menu = std::dynamic_pointer_cast<Win32TrayMenu>(options.menu);
    if (!menu) return std::unexpected("the tray menu does not belong to this event loop");
    auto icon = Win32TrayIcon::create(options.tooltip, options.image, std::move(menu));
    if (!icon) return std::unexpected(icon.error());
    return std::unique_ptr<TrayIcon>(std::move(*icon));
}

}  // namespace sorvantel::platform::win32
