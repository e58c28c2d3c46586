/*
 * Plays a tray host on a given D-Bus bus: attach finds the program's connection by process id and
 * remembers its owner name and menu path, and title, menu and click then query or drive that item.
 * attach has to succeed first; until then the owner and paths are empty and every later call fails
 * and reports nothing. Every bus call goes through call, which drops the error and returns a null
 * Variant, so failures read as "not there yet" to callers that poll.
 */
#include "e2e/tray_bus.hpp"

#include <memory>
#include <stdexcept>
#include <string_view>

#include <gio/gio.h>

namespace sorvantel::testing {
namespace {

// Each synchronous call waits at most five seconds for a peer that does not answer.
constexpr int CALL_TIMEOUT_MS = 5000;
// Where Ayatana AppIndicator exports the item of the id "sorvantel".
constexpr const char* ITEM_PATH = "/org/ayatana/NotificationItem/sorvantel";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The reply, or null on any failure; the error text is dropped.
Variant call(GDBusConnection* connection, const std::string& owner, const std::string& path, const char* interface,
             const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, owner.c_str(), path.c_str(), interface, method, args,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return Variant(reply);
}

// Properties.Get answers "(v)"; the inner value is unwrapped into a new reference that Variant
// owns.
Variant property(GDBusConnection* connection, const std::string& owner, const std::string& path,
                 const char* interface, const char* name) {
    Variant reply = call(connection, owner, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
}

// A label as a dbusmenu host shows it: "_" marks the next character as the
// mnemonic and is not shown, "__" shows one underscore.
std::string shown_label(std::string_view label) {
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Worked example: "_Quit" gives "Quit"; in "a__b" the first "_" moves i onto the second,
        // which is appended, giving "a_b"; a trailing lone "_" ends the loop.
        if (label[i] == '_' && ++i == label.size()) break;
        shown += label[i];
    }
    return shown;
}

}  // namespace

// The message-bus flag makes the connection register with the bus daemon and get a unique name,
// which the calls to org.freedesktop.DBus below need.
TrayBus::TrayBus(const std::string& bus_address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot connect to the session bus: " + message);
    }
}

TrayBus::~TrayBus() {
    if (connection_ != nullptr) g_object_unref(connection_);
}

bool TrayBus::attach(pid_t pid) {
    Variant names = call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", nullptr);
    if (!names) return false;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    std::string found;
    while (g_variant_iter_next(iter, "&s", &name)) {
        // Only unique names (":1.42") are connections; well-known names would name the same
        // connections again.
        if (name[0] != ':') continue;
        Variant owner_pid = call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", g_variant_new("(s)", name));
        guint32 value = 0;
        if (owner_pid) g_variant_get(owner_pid.get(), "(u)", &value);
        // A matching pid is not enough: the connection must also export the item with an
        // object-path Menu property, since one process can hold several connections.
        if (owner_pid && static_cast<pid_t>(value) == pid) {
            Variant menu = property(connection_, name, ITEM_PATH, ITEM_INTERFACE, "Menu");
            if (menu && g_variant_is_of_type(menu.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
                found = name;
                menu_path_ = g_variant_get_string(menu.get(), nullptr);
                break;
            }
        }
    }
    g_variant_iter_free(iter);
    if (found.empty()) return false;
    owner_ = found;
    item_path_ = ITEM_PATH;
    return true;
}

std::optional<std::string> TrayBus::title() {
    Variant value = property(connection_, owner_, item_path_, ITEM_INTERFACE, "Title");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::vector<TrayMenuEntry> TrayBus::menu() {
    // GetLayout from the root (id 0) at depth 1, so only top-level entries come back, with just
    // these three properties each.
    const gchar* wanted[] = {"label", "enabled", "type", nullptr};
    Variant layout = call(connection_, owner_, menu_path_, MENU_INTERFACE, "GetLayout",
                          g_variant_new("(ii^as)", 0, 1, wanted));
    std::vector<TrayMenuEntry> entries;
    if (!layout) return entries;
    guint32 revision = 0;
    gint32 root_id = 0;
    GVariant* root_props = nullptr;
    GVariant* children = nullptr;
    // The reply is a revision and the root as (id, properties, children); "@" hands back
    // references that are unreffed at the end.
    g_variant_get(layout.get(), "(u(i@a{sv}@av))", &revision, &root_id, &root_props, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while ((child = g_variant_iter_next_value(&iter)) != nullptr) {
        // Each child in the "av" array is a variant wrapping its own (id, properties, children)
        // layout.
        GVariant* inner = g_variant_get_variant(child);
        gint32 id = 0;
        GVariant* props = nullptr;
        GVariant* grandchildren = nullptr;
        g_variant_get(inner, "(i@a{sv}@av)", &id, &props, &grandchildren);
        TrayMenuEntry entry;
        entry.id = id;
        const gchar* label = nullptr;
        // Without a label the entry keeps an empty one, as a separator has.
        if (g_variant_lookup(props, "label", "&s", &label)) entry.label = shown_label(label);
        // A missing "enabled" property leaves the entry enabled, as in TrayMenuEntry's default.
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled != FALSE;
        entries.push_back(std::move(entry));
        g_variant_unref(grandchildren);
        g_variant_unref(props);
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root_props);
    return entries;
}

// The menu is read again on every click, and the first entry whose shown label matches is the one
// clicked.
bool TrayBus::click(const std::string& label) {
    for (const auto& entry : menu()) {
        if (entry.label != label) continue;
        Variant reply = call(connection_, owner_, menu_path_, MENU_INTERFACE, "Event",
                             g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u));
        return reply != nullptr;
    }
    return false;
}

}  // namespace sorvantel::testing
