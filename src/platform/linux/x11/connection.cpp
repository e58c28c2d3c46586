/*
 * Opens connections to the X display, replaces broken ones, and wraps two blocking steps:
 * interning an atom and waiting for an event up to a deadline. Failures come back as empty results
 * rather than exceptions.
 */
#include "platform/linux/x11/connection.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <poll.h>

namespace sorvantel::platform::x11 {

std::expected<Connection, std::string> connect_to_display() {
    int screen_number = 0;
    ConnectionHandle handle(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(handle.get()) != 0) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(fmt::format("cannot connect to the X display \"{}\"", display ? display : ""));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(handle.get()));
    // Advances to the screen the display name chose; screen 1 skips one entry, and a list too
    // short leaves rem at 0.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::unexpected(std::string("the X display has no screen"));
    return Connection{std::move(handle), screens.data->root};
}

Reconnection reconnect_if_broken(std::optional<Connection>& connection) {
    // On failure the connection is left as it was, empty or broken, so the next call tries again.
    if (connection && !connection->broken()) return Reconnection::Kept;
    auto connected = connect_to_display();
    if (!connected) return Reconnection::Failed;
    connection = std::move(*connected);
    return Reconnection::Fresh;
}

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    // A failed request gives a null reply and so XCB_ATOM_NONE.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Reply<xcb_generic_event_t> wait_for_event(xcb_connection_t* connection,
                                          std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (auto* event = xcb_poll_for_event(connection)) return Reply<xcb_generic_event_t>(event);
        if (xcb_connection_has_error(connection) != 0) return nullptr;
        // Rounded up, so a deadline 0.4 ms away still polls for 1 ms instead of returning early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        // An interrupted poll loops back; any other poll failure ends the wait as a timeout does.
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return nullptr;
    }
}

}  // namespace sorvantel::platform::x11
