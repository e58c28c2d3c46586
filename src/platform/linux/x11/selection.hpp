#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11/connection.hpp"

namespace sorvantel::platform::x11 {

struct Atoms {
    xcb_atom_t clipboard, targets, multiple, timestamp, incr, atom_pair, save_targets, clipboard_manager, delete_,
        insert_selection, insert_property, utf8_string, text, text_plain_utf8, transfer, time_probe;
};

// Every request goes out before the first reply is awaited: one round trip.
// An atom whose reply does not come is XCB_ATOM_NONE.
Atoms intern_atoms(xcb_connection_t* c);

// The two selections a paste uses: CLIPBOARD for Ctrl+V, PRIMARY besides it
// for the terminals.
enum class Selection { Clipboard, Primary };

xcb_atom_t selection_atom(const Atoms& atoms, Selection selection);

// Targets that ask the owner to do something or describe the selection
// rather than hold its content.
bool is_meta_target(const Atoms& atoms, xcb_atom_t target);

// One form of a selection's content: what the owner answers for `target`.
struct Form {
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 8;  // bits per unit: 8, 16 or 32
    std::string bytes;
};
using Content = std::vector<Form>;

// A text in the forms that applications ask for.
Content text_content(const Atoms& atoms, std::string_view utf8);

// The total size of all forms.
std::size_t content_bytes(const Content& content);

// An unmapped window to own selections and receive transfers.
xcb_window_t create_window(const Connection& connection);

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

enum class Removal { Keep, Remove };

// Reads `property` of `window`, up to `max_bytes`; Remove deletes it once read whole.
std::optional<Property> read_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::size_t max_bytes, Removal removal);

bool is_property_event(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t atom, std::uint8_t state);

// The units of `property` as atoms (format 32).
std::vector<xcb_atom_t> atoms_of(const Property& property);

}  // namespace sorvantel::platform::x11
