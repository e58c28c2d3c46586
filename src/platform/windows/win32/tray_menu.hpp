#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "base/windows/handle.hpp"
#include "platform/tray.hpp"

namespace sorvantel::platform::win32 {

// A popup menu. Each item's command identifier is its number, counted from
// 1; its id() is that number as text.
class Win32TrayMenu : public TrayMenu, public std::enable_shared_from_this<Win32TrayMenu> {
public:
    static std::expected<std::shared_ptr<Win32TrayMenu>, std::string> create();

    std::expected<std::shared_ptr<MenuItem>, std::string> append_item(std::string_view text, bool enabled) override;
    std::expected<void, std::string> append_separator() override;
    void set_click_handler(ClickHandler handler) override;

    HMENU handle() const { return menu_.get(); }
    // Calls the click handler when `command` is one of the items.
    void clicked(UINT command) const;

private:
    explicit Win32TrayMenu(windows::UniqueMenu menu) : menu_(std::move(menu)) {}

    windows::UniqueMenu menu_;
    ClickHandler handler_;
    UINT next_command_ = 1;
};

}  // namespace sorvantel::platform::win32
