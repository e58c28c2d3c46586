#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/x11/selection.hpp"

namespace sorvantel::platform::x11 {

// Writes the forms of a selection into requestors' properties: whole when a
// form fits into one request, else in pieces (the INCR protocol), each next
// piece asked for by the requestor deleting the property.
class FormSender {
public:
    // `max_request_bytes`: the server's request size limit.
    FormSender(xcb_connection_t* connection, xcb_atom_t incr, std::size_t max_request_bytes);

    // True when the requestor has the whole form now; false when it goes in pieces.
    bool send(xcb_window_t requestor, xcb_atom_t property, const Form& form);

    // `window` deleted `property`: sends the next piece; true when that ended a transfer.
    bool on_property_deleted(xcb_window_t window, xcb_atom_t property);

    // Drops the transfers whose requestor stopped fetching.
    void expire(std::chrono::steady_clock::time_point now);

    bool idle() const { return transfers_.empty(); }
    void clear() { transfers_.clear(); }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::uint8_t format;
        std::string data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point expires;
    };

    xcb_connection_t* connection_;
    xcb_atom_t incr_;
    std::size_t chunk_bytes_;  // a multiple of 4, so pieces never split a unit
    std::vector<Transfer> transfers_;
};

}  // namespace sorvantel::platform::x11
