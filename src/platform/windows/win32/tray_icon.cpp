#include "platform/windows/win32/tray_icon.hpp"

#include <algorithm>
#include <cwchar>

#include <windowsx.h>

#include "base/windows/error_text.hpp"
#include "platform/windows/win32/tray_text.hpp"
#include "platform/windows/win32/window_class.hpp"

namespace sorvantel::platform::win32 {
namespace {

constexpr const wchar_t* WINDOW_CLASS = L"SorvantelTrayIcon";
// Broadcast to every top-level window when the taskbar is made again, as
// after Explorer restarts; the icons must then be added again.
constexpr const wchar_t* TASKBAR_CREATED = L"TaskbarCreated";
// The tooltip field's size, in UTF-16 units with the closing zero.
constexpr std::size_t TIP_UNITS = std::extent_v<decltype(NOTIFYICONDATAW::szTip)>;

HINSTANCE this_module() { return ::GetModuleHandleW(nullptr); }

}  // namespace

Win32TrayIcon::Win32TrayIcon(windows::UniqueIcon icon, std::shared_ptr<Win32TrayMenu> menu, std::wstring tooltip)
    : icon_(std::move(icon)), menu_(std::move(menu)), tooltip_(std::move(tooltip)) {}

std::expected<std::unique_ptr<Win32TrayIcon>, std::string> Win32TrayIcon::create(
    std::string_view tooltip, const RgbaImage& image, std::shared_ptr<Win32TrayMenu> menu) {
    // The notification area shows icons at the small-icon size.
    auto icon = make_icon(image, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
    if (!icon) return std::unexpected(icon.error());
    if (auto registered = register_window_class(WINDOW_CLASS, &Win32TrayIcon::window_procedure); !registered)
        return std::unexpected(registered.error());

    auto tray = std::unique_ptr<Win32TrayIcon>(
        new Win32TrayIcon(std::move(*icon), std::move(menu), tooltip_text(tooltip, TIP_UNITS - 1)));
    // A top-level window that is never shown, not a message-only one: only
    // top-level windows hear the taskbar's broadcast.
    tray->window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"Sorvantel", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, this_module(), tray.get());
    if (tray->window_ == nullptr)
        return std::unexpected("cannot create the tray icon's window: " + windows::last_error_text());
    tray->taskbar_created_ = ::RegisterWindowMessageW(TASKBAR_CREATED);
    // An elevated program would not hear the broadcast from Explorer otherwise.
    if (tray->taskbar_created_ != 0)
        ::ChangeWindowMessageFilterEx(tray->window_, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
    if (!tray->add()) return std::unexpected("the notification area refused the icon");
    return tray;
}

Win32TrayIcon::~Win32TrayIcon() {
    if (window_ == nullptr) return;
    NOTIFYICONDATAW data = notify_data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

NOTIFYICONDATAW Win32TrayIcon::notify_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = ICON_ID;
    data.uFlags = flags;
    data.uCallbackMessage = CALLBACK_MESSAGE;
    data.hIcon = icon_.get();
    std::wmemcpy(data.szTip, tooltip_.c_str(), std::min(tooltip_.size() + 1, TIP_UNITS));
    return data;
}

bool Win32TrayIcon::add() {
    // Under version 4 the shell shows the tooltip only when asked to.
    NOTIFYICONDATAW data = notify_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
}

std::expected<void, std::string> Win32TrayIcon::set_tooltip(std::string_view tooltip) {
    tooltip_ = tooltip_text(tooltip, TIP_UNITS - 1);
    NOTIFYICONDATAW data = notify_data(NIF_TIP | NIF_SHOWTIP);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return std::unexpected("the notification area refused the tooltip");
    return {};
}

void Win32TrayIcon::show_menu(POINT at) {
    // The known rule for menus of notification icons: without the window in
    // front the menu stays open when the user clicks elsewhere, and without
    // a message after it the menu opened next closes at once.
    ::SetForegroundWindow(window_);
    const UINT alignment = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    ::TrackPopupMenuEx(menu_->handle(), alignment | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT Win32TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == CALLBACK_MESSAGE) {
        // Version 4 puts the event in the low word and the menu's anchor in
        // wparam; older shells send the mouse message alone.
        if (version_4_ && LOWORD(lparam) == WM_CONTEXTMENU) {
            show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        } else if (!version_4_ && lparam == WM_RBUTTONUP) {
            POINT at{};
            ::GetCursorPos(&at);
            show_menu(at);
        }
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        // A click handler's failure must not unwind into the system's code.
        try {
            menu_->clicked(LOWORD(wparam));
        } catch (...) {
        }
        return 0;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        (void)add();
        return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK Win32TrayIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = window_object<Win32TrayIcon>(window, message, lparam);
    if (tray == nullptr || tray->window_ != window) return ::DefWindowProcW(window, message, wparam, lparam);
    return tray->handle(message, wparam, lparam);
}

}  // namespace sorvantel::platform::win32
