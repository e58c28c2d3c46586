#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.hpp"
#include "ui/page_sources.hpp"
#include "ui/ui_event.hpp"

namespace sorvantel {

// What the event-loop handler owns for the life of the loop.
struct UiContext {
    using TrayIconFactory =
        std::function<std::expected<std::unique_ptr<platform::TrayIcon>, std::string>(platform::TrayIconOptions)>;

    std::unique_ptr<platform::WebView> web_view;
    std::unique_ptr<platform::TrayIcon> tray_icon;  // made at the loop's start event
    std::shared_ptr<platform::TrayMenu> menu;
    std::unique_ptr<platform::Window> window;
    std::shared_ptr<platform::MenuItem> status_item;
    std::shared_ptr<PageSources> sources;
    TrayIconFactory create_tray_icon;
};

// Posts UiEvents through the loop's proxy, for handle_event to take in.
EventProxy ui_event_proxy(platform::Proxy loop_proxy);

// Turns each event of the loop into a change of the tray, the window or a
// script call into the settings page.
void handle_event(UiContext& context, platform::LoopEvent event, platform::ControlFlow& control);

// The tray menu's click handler: Quit and Open become UiEvents.
struct MenuHandler {
    EventProxy proxy;
    std::string quit_id;
    std::string open_id;
};
void forward_menu_event(const MenuHandler& handler, const std::string& item_id);

}  // namespace sorvantel
