#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/tray.hpp"
#include "platform/windows/win32/icon_image.hpp"
#include "platform/windows/win32/tray_menu.hpp"

namespace sorvantel::platform::win32 {

// The icon in the notification area, with a hidden window of its own that
// receives the shell's notifications and the menu's commands on the thread
// that made it; any message loop of that thread serves it. A right click (or
// the context-menu key) opens the menu.
class Win32TrayIcon : public TrayIcon {
public:
    // The message the shell sends to the window about the icon.
    static constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
    // The icon's number among those of its window.
    static constexpr UINT ICON_ID = 1;

    static std::expected<std::unique_ptr<Win32TrayIcon>, std::string> create(std::string_view tooltip,
                                                                            const RgbaImage& image,
                                                                            std::shared_ptr<Win32TrayMenu> menu);
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;

    HWND window() const { return window_; }
    HICON icon() const { return icon_.get(); }

private:
    Win32TrayIcon(windows::UniqueIcon icon, std::shared_ptr<Win32TrayMenu> menu, std::wstring tooltip);
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    NOTIFYICONDATAW notify_data(UINT flags) const;
    bool add();
    void show_menu(POINT at);

    windows::UniqueIcon icon_;
    std::shared_ptr<Win32TrayMenu> menu_;
    std::wstring tooltip_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    bool version_4_ = false;  // the shell speaks NOTIFYICON_VERSION_4 with us
};

}  // namespace sorvantel::platform::win32
