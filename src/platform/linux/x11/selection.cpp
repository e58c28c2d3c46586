/*
 * Gathers the pieces of the X selection protocol that the owner and the reader both use. It
 * interns all atoms in one round trip through a table of member pointers and maps each Selection
 * to its atom. It also builds the text forms of a string, creates the hidden window, reads
 * properties, and splits format-32 property data into atoms.
 */
#include "platform/linux/x11/selection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "platform/linux/x11/text_encoding.hpp"

namespace sorvantel::platform::x11 {
namespace {

struct AtomName {
    xcb_atom_t Atoms::* field;
    std::string_view name;
};
// Each row pairs an Atoms member with its atom name, so intern_atoms fills the struct in a loop. A
// new atom needs a member, a row and a larger array size.
constexpr std::array<AtomName, 16> ATOM_NAMES{{
    {&Atoms::clipboard, "CLIPBOARD"},
    {&Atoms::targets, "TARGETS"},
    {&Atoms::multiple, "MULTIPLE"},
    {&Atoms::timestamp, "TIMESTAMP"},
    {&Atoms::incr, "INCR"},
    {&Atoms::atom_pair, "ATOM_PAIR"},
    {&Atoms::save_targets, "SAVE_TARGETS"},
    {&Atoms::clipboard_manager, "CLIPBOARD_MANAGER"},
    {&Atoms::delete_, "DELETE"},
    {&Atoms::insert_selection, "INSERT_SELECTION"},
    {&Atoms::insert_property, "INSERT_PROPERTY"},
    {&Atoms::utf8_string, "UTF8_STRING"},
    {&Atoms::text, "TEXT"},
    {&Atoms::text_plain_utf8, "text/plain;charset=utf-8"},
    {&Atoms::transfer, "SORVANTEL_CLIPBOARD"},
    {&Atoms::time_probe, "SORVANTEL_TIME"},
}};

}  // namespace

Atoms intern_atoms(xcb_connection_t* c) {
    std::array<xcb_intern_atom_cookie_t, ATOM_NAMES.size()> cookies{};
    for (std::size_t i = 0; i < ATOM_NAMES.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(ATOM_NAMES[i].name.size()), ATOM_NAMES[i].name.data());
    Atoms atoms{};
    for (std::size_t i = 0; i < ATOM_NAMES.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // When a reply fails to come, that member is set to XCB_ATOM_NONE.
        atoms.*ATOM_NAMES[i].field = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return atoms;
}

xcb_atom_t selection_atom(const Atoms& atoms, Selection selection) {
    // PRIMARY is a predefined atom, so it needs no interning.
    return selection == Selection::Clipboard ? atoms.clipboard : xcb_atom_t{XCB_ATOM_PRIMARY};
}

bool is_meta_target(const Atoms& atoms, xcb_atom_t target) {
    // None is counted as a meta target, so a TARGETS list that contains None entries never leads
    // to converting them.
    return target == XCB_ATOM_NONE || target == atoms.targets || target == atoms.multiple ||
           target == atoms.timestamp || target == atoms.save_targets || target == atoms.delete_ ||
           target == atoms.insert_selection || target == atoms.insert_property;
}

Content text_content(const Atoms& atoms, std::string_view utf8) {
    const std::string text(utf8);
    // The TEXT form is answered with the type UTF8_STRING. STRING is defined as Latin-1, so its
    // form is converted, and characters outside Latin-1 become '?'.
    return Content{
        {atoms.utf8_string, atoms.utf8_string, 8, text},
        {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, text},
        {atoms.text, atoms.utf8_string, 8, text},
        {XCB_ATOM_STRING, XCB_ATOM_STRING, 8, utf8_to_latin1(utf8)},
    };
}

std::size_t content_bytes(const Content& content) {
    return std::accumulate(content.begin(), content.end(), std::size_t{0},
                           [](std::size_t sum, const Form& form) { return sum + form.bytes.size(); });
}

xcb_window_t create_window(const Connection& connection) {
    xcb_window_t window = xcb_generate_id(connection.get());
    std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is 1×1 and InputOnly with border width 0, which InputOnly requires. It selects
    // only PropertyChange, the events the transfers and the time probe rely on.
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, connection.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

std::optional<Property> read_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::size_t max_bytes, Removal removal) {
    // The length is counted in 4-byte units and rounded up so at least max_bytes come back. For
    // example, 10 bytes gives 3 units, which is 12 bytes. The result can therefore exceed
    // max_bytes by up to 3 bytes, so callers check the size again.
    const auto units = static_cast<std::uint32_t>(std::min<std::size_t>(max_bytes / 4 + 1, UINT32_MAX));
    auto cookie = xcb_get_property(c, removal == Removal::Remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The returned length is in bytes. A negative length is clamped to an empty value.
    const auto length = static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply.get()), 0));
    return Property{reply->type, reply->format, std::string(data, length)};
}

bool is_property_event(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t atom, std::uint8_t state) {
    if (event_type(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return notify->window == window && notify->atom == atom && notify->state == state;
}

std::vector<xcb_atom_t> atoms_of(const Property& property) {
    // Any format other than 32 yields an empty list, which callers treat as no list at all.
    if (property.format != 32) return {};
    // Trailing bytes that do not make a whole atom are dropped.
    std::vector<xcb_atom_t> atoms(property.bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), property.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    return atoms;
}

}  // namespace sorvantel::platform::x11
