#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

typedef struct _GDBusConnection GDBusConnection;

namespace sorvantel::testing {

// One entry of a tray menu as a tray host sees it over D-Bus.
struct TrayMenuEntry {
    int id = 0;
    std::string label;  // as the host shows it; empty for a separator
    bool enabled = true;
};

// What a notification-area host sees of a program's StatusNotifierItem and
// its exported menu (com.canonical.dbusmenu) on the session bus, and the
// clicks it sends.
class TrayBus {
public:
    explicit TrayBus(const std::string& bus_address);
    ~TrayBus();
    TrayBus(const TrayBus&) = delete;
    TrayBus& operator=(const TrayBus&) = delete;

    // Finds the bus connection of process `pid` and its tray item; false
    // while the program has not exported them.
    bool attach(pid_t pid);

    // The item's title (the tooltip on this desktop).
    std::optional<std::string> title();
    // The top-level entries of the item's menu, in order.
    std::vector<TrayMenuEntry> menu();
    // Sends a click on the entry with `label`; false when there is none.
    bool click(const std::string& label);

private:
    GDBusConnection* connection_ = nullptr;
    std::string owner_;
    std::string item_path_;
    std::string menu_path_;
};

}  // namespace sorvantel::testing
