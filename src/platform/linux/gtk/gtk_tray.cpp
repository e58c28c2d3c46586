/*
 * Builds the GTK tray: a GtkMenu whose items report clicks by string id to one handler, and an
 * Ayatana AppIndicator that shows an image saved as a PNG in a TrayFolder under the user's runtime
 * directory. Each item's "activate" signal carries a heap ClickTarget with a weak pointer to the
 * menu, so clicks never keep the menu alive. GtkTrayIcon::create accepts only a menu made by this
 * backend, writes the image, then creates the indicator, sets its title and menu and makes it
 * active. The icon shares ownership of the menu and drops the indicator before its folder.
 */
#include "platform/linux/gtk/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/gtk/menu_label.hpp"
#include "platform/linux/gtk/tray_indicator.hpp"

namespace sorvantel::platform::gtk {
namespace {

// The PNG is saved as ICON_NAME plus ".png", and the same name is given with the folder to
// new_tray_indicator, so the two must stay in step.
constexpr const char* INDICATOR_ID = "sorvantel";
constexpr const char* ICON_NAME = "sorvantel-tray";

// Holds its own sunk reference to the item widget, so the handle stays valid alongside the menu's
// reference; set_text runs the text through menu_label just as append_item does.
class GtkMenuItemImpl : public MenuItem {
public:
    GtkMenuItemImpl(GtkWidget* item, std::string id) : item_(adopt_sunk(item)), id_(std::move(id)) {}
    const std::string& id() const override { return id_; }
    void set_text(std::string_view text) override {
        gtk_menu_item_set_label(GTK_MENU_ITEM(item_.get()), menu_label(text).c_str());
    }

private:
    GObjectPtr<GtkWidget> item_;
    std::string id_;
};

// One per item, freed by the signal's destroy notifier; the weak pointer makes a click after the
// menu is gone do nothing.
struct ClickTarget {
    std::weak_ptr<const GtkTrayMenu> menu;
    std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    const auto& target = *static_cast<ClickTarget*>(data);
    if (auto menu = target.menu.lock()) menu->clicked(target.id);
}

std::expected<void, std::string> write_png(const RgbaImage& image, const std::filesystem::path& path) {
    // The pixbuf borrows the RGBA bytes without copying and without a free function, which works
    // because it is released before this function returns; rows are width × 4 bytes with alpha at
    // 8 bits per sample, so a 16-pixel-wide image has 64-byte rows.
    auto pixbuf = GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(
        image.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
        static_cast<int>(image.height()), static_cast<int>(image.width() * 4), nullptr, nullptr));
    if (!pixbuf) return std::unexpected("cannot make the tray image");
    GError* raw_error = nullptr;
    // The fastest deflate level: the file is written at every start and read
    // once by the indicator, so its size hardly matters.
    if (gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, "compression", "1", nullptr) == FALSE) {
        // Owning the error frees it on return; a save that fails without one reports "unknown
        // error".
        const GErrorPtr error(raw_error);
        return std::unexpected(std::string("cannot write the tray image: ") +
                               (error ? error->message : "unknown error"));
    }
    return {};
}

}  // namespace

GtkTrayMenu::GtkTrayMenu() : menu_(adopt_sunk(gtk_menu_new())) {}

std::expected<std::shared_ptr<MenuItem>, std::string> GtkTrayMenu::append_item(std::string_view text, bool enabled) {
    // GTK reads the label the way the dbusmenu hosts do, so the menu looks the
    // same in the older system tray, where GTK shows it itself.
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(menu_label(text).c_str());
    if (item == nullptr) return std::unexpected("cannot create a menu item");
    // Ids count from 1 per menu, so the first item is "1" and the second "2"; separators take no
    // number.
    std::string id = std::to_string(next_id_++);
    gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
    // weak_from_this is empty unless the menu is owned by a shared_ptr, as create_tray_menu makes
    // it; otherwise clicks on the item are dropped.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ClickTarget{weak_from_this(), id},
                          [](gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); },
                          GConnectFlags{});
    auto handle = std::make_shared<GtkMenuItemImpl>(item, std::move(id));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
    gtk_widget_show(item);
    return handle;
}

std::expected<void, std::string> GtkTrayMenu::append_separator() {
    GtkWidget* separator = gtk_separator_menu_item_new();
    if (separator == nullptr) return std::unexpected("cannot create a menu separator");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), separator);
    gtk_widget_show(separator);
    return {};
}

void GtkTrayMenu::set_click_handler(ClickHandler handler) { handler_ = std::move(handler); }

void GtkTrayMenu::clicked(const std::string& id) const {
    // Clicks arriving before a handler is set are dropped.
    if (handler_) handler_(id);
}

std::expected<std::unique_ptr<GtkTrayIcon>, std::string> GtkTrayIcon::create(TrayIconOptions options) {
    // The cast shares ownership, so the icon keeps the menu alive for as long as the indicator
    // shows it.
    auto menu = std::dynamic_pointer_cast<GtkTrayMenu>(options.menu);
    if (!menu) return std::unexpected("the tray menu does not belong to this event loop");
    auto folder = TrayFolder::create(g_get_user_runtime_dir());
    if (!folder) return std::unexpected(folder.error());
    // The path is taken before the folder is moved into the icon.
    const std::filesystem::path dir = folder->path();
    // The icon is built before anything else can fail, so every later error return destroys it and
    // removes the folder with it.
    auto icon = std::unique_ptr<GtkTrayIcon>(new GtkTrayIcon(std::move(*folder), std::move(menu)));
    if (auto written = write_png(options.image, dir / (std::string(ICON_NAME) + ".png")); !written)
        return std::unexpected(written.error());

    // The indicator pointer takes over the reference that new_tray_indicator returns.
    icon->indicator_.reset(new_tray_indicator(INDICATOR_ID, ICON_NAME, dir));
    if (!icon->indicator_) return std::unexpected("cannot create the tray indicator");
    app_indicator_set_title(icon->indicator_.get(), options.tooltip.c_str());
    app_indicator_set_menu(icon->indicator_.get(), icon->menu_->menu());
    app_indicator_set_status(icon->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

GtkTrayIcon::GtkTrayIcon(TrayFolder icon_dir, std::shared_ptr<GtkTrayMenu> menu)
    : icon_dir_(std::move(icon_dir)), menu_(std::move(menu)) {}

GtkTrayIcon::~GtkTrayIcon() {
    // Going passive takes the indicator off the tray before its last reference is dropped.
    if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator_.reset();  // before its folder goes
}

std::expected<void, std::string> GtkTrayIcon::set_tooltip(std::string_view tooltip) {
    // The indicator has no tooltip, so the text becomes its title; this never fails.
    app_indicator_set_title(indicator_.get(), std::string(tooltip).c_str());
    return {};
}

}  // namespace sorvantel::platform::gtk
