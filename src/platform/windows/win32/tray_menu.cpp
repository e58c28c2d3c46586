#include "platform/windows/win32/tray_menu.hpp"

#include "base/windows/error_text.hpp"
#include "platform/windows/win32/tray_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

class Win32MenuItem : public MenuItem {
public:
    Win32MenuItem(std::shared_ptr<const Win32TrayMenu> menu, UINT command)
        : menu_(std::move(menu)), command_(command), id_(std::to_string(command)) {}

    const std::string& id() const override { return id_; }

    void set_text(std::string_view text) override {
        std::wstring shown = menu_item_text(text);
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING;
        info.dwTypeData = shown.data();
        ::SetMenuItemInfoW(menu_->handle(), command_, FALSE, &info);
    }

private:
    std::shared_ptr<const Win32TrayMenu> menu_;  // keeps the menu while the item is in use
    UINT command_;
    std::string id_;
};

}  // namespace

std::expected<std::shared_ptr<Win32TrayMenu>, std::string> Win32TrayMenu::create() {
    windows::UniqueMenu menu(::CreatePopupMenu());
    if (!menu) return std::unexpected("cannot create the tray menu: " + windows::last_error_text());
    return std::shared_ptr<Win32TrayMenu>(new Win32TrayMenu(std::move(menu)));
}

std::expected<std::shared_ptr<MenuItem>, std::string> Win32TrayMenu::append_item(std::string_view text,
                                                                                 bool enabled) {
    const UINT command = next_command_;
    const std::wstring shown = menu_item_text(text);
    const UINT flags = MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED);
    if (!::AppendMenuW(menu_.get(), flags, command, shown.c_str()))
        return std::unexpected("cannot create a menu item: " + windows::last_error_text());
    ++next_command_;
    return std::make_shared<Win32MenuItem>(shared_from_this(), command);
}

std::expected<void, std::string> Win32TrayMenu::append_separator() {
    if (!::AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr))
        return std::unexpected("cannot create a menu separator: " + windows::last_error_text());
    return {};
}

void Win32TrayMenu::set_click_handler(ClickHandler handler) { handler_ = std::move(handler); }

void Win32TrayMenu::clicked(UINT command) const {
    if (command == 0 || command >= next_command_ || !handler_) return;
    handler_(std::to_string(command));
}

}  // namespace sorvantel::platform::win32
