#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/linux/gtk/tray_folder.hpp"
#include "platform/tray.hpp"

typedef struct _AppIndicator AppIndicator;

namespace sorvantel::platform::gtk {

class GtkTrayMenu : public TrayMenu, public std::enable_shared_from_this<GtkTrayMenu> {
public:
    GtkTrayMenu();
    std::expected<std::shared_ptr<MenuItem>, std::string> append_item(std::string_view text, bool enabled) override;
    std::expected<void, std::string> append_separator() override;
    void set_click_handler(ClickHandler handler) override;

    GtkMenu* menu() const { return GTK_MENU(menu_.get()); }
    void clicked(const std::string& id) const;

private:
    GObjectPtr<GtkWidget> menu_;
    ClickHandler handler_;
    unsigned next_id_ = 1;
};

// An Ayatana AppIndicator. It has no tooltip, so the tooltip becomes its
// title; its image is written as a PNG into a TrayFolder, removed with the
// icon.
class GtkTrayIcon : public TrayIcon {
public:
    static std::expected<std::unique_ptr<GtkTrayIcon>, std::string> create(TrayIconOptions options);
    ~GtkTrayIcon() override;
    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

    std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;

private:
    GtkTrayIcon(TrayFolder icon_dir, std::shared_ptr<GtkTrayMenu> menu);

    TrayFolder icon_dir_;
    std::shared_ptr<GtkTrayMenu> menu_;
    GObjectPtr<AppIndicator> indicator_;
};

}  // namespace sorvantel::platform::gtk
