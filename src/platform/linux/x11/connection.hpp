#pragma once

#include <chrono>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace sorvantel::platform::x11 {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionHandle = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Replies and events from xcb are malloc'ed.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of its own to the display named by DISPLAY. Errors of the X
// protocol arrive as events (and are ignored by the callers), so a window
// that vanishes never takes the process down the way Xlib's default handler
// would.
struct Connection {
    ConnectionHandle handle;
    xcb_window_t root = XCB_WINDOW_NONE;

    xcb_connection_t* get() const { return handle.get(); }
    bool broken() const { return !handle || xcb_connection_has_error(handle.get()) != 0; }
};

std::expected<Connection, std::string> connect_to_display();

enum class Reconnection { Failed, Kept, Fresh };

// Connects afresh when there is no connection yet or it broke; a failed
// attempt leaves `connection` as it was, to be tried again next time.
Reconnection reconnect_if_broken(std::optional<Connection>& connection);

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name);

// Waits for the next event until `deadline`; nothing on time-out or a broken connection.
Reply<xcb_generic_event_t> wait_for_event(xcb_connection_t* connection,
                                          std::chrono::steady_clock::time_point deadline);

// The event's type without the "sent by SendEvent" bit.
inline std::uint8_t event_type(const xcb_generic_event_t* event) { return event->response_type & 0x7F; }

}  // namespace sorvantel::platform::x11
