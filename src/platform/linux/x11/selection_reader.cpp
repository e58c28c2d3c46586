/*
 * Copies each selection's current content from its owner over a connection of its own. For each
 * selection, Reader asks the owner for TARGETS and converts every content target in turn into a
 * property on its hidden window. It follows INCR transfers piece by piece, and stops at a deadline
 * and a byte budget shared by all forms of that selection. The forms read are returned paired with
 * their selection, and selections with nothing read are left out.
 */
#include "platform/linux/x11/selection_reader.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each call to read starts its own deadline, so this limit applies per selection, not per call of
// read_selections.
constexpr auto SELECTION_READ_LIMIT = 1s;
// The byte budget is per selection and shared by all of its forms.
constexpr std::size_t MAX_SAVED_BYTES = 64u << 20;

class Reader {
public:
    explicit Reader(Connection connection)
        : connection_(std::move(connection)), c_(connection_.get()), atoms_(intern_atoms(c_)),
          window_(create_window(connection_)) {}

    const Atoms& atoms() const { return atoms_; }

    std::optional<Content> read(xcb_atom_t selection) {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
        // A selection with no owner is skipped without sending any conversion request.
        if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;

        const auto deadline = Clock::now() + SELECTION_READ_LIMIT;
        Content content;
        std::size_t room = MAX_SAVED_BYTES;
        for (xcb_atom_t target : offered_targets(selection, deadline)) {
            if (is_meta_target(atoms_, target)) continue;
            auto value = convert(selection, target, deadline, room);
            if (!value) {
                // A refusal skips that target and moves on. Running past the deadline ends the
                // selection, and the forms read so far are kept.
                if (Clock::now() >= deadline) break;
                continue;
            }
            // convert never returns more than room bytes, so this cannot underflow. For example,
            // after a 10 MiB first form, the later forms share the remaining 54 MiB.
            room -= value->bytes.size();
            content.push_back(Form{target, value->type, value->format, std::move(value->bytes)});
        }
        if (content.empty()) return std::nullopt;
        return content;
    }

private:
    // The owner's TARGETS, each once; owners that cannot list them are asked for text.
    std::vector<xcb_atom_t> offered_targets(xcb_atom_t selection, Clock::time_point deadline) {
        std::vector<xcb_atom_t> targets;
        // TARGETS is read with the full budget and is not charged against room.
        if (auto listed = convert(selection, atoms_.targets, deadline, MAX_SAVED_BYTES)) targets = atoms_of(*listed);
        if (targets.empty()) return {atoms_.utf8_string, XCB_ATOM_STRING};
        std::vector<xcb_atom_t> unique;
        // Each target is kept once, so no target is converted or charged twice.
        for (auto target : targets)
            if (std::ranges::find(unique, target) == unique.end()) unique.push_back(target);
        return unique;
    }

    // The owner's answer for `target`; nothing when it refuses, is late or
    // gives more than `max_bytes`.
    std::optional<Property> convert(xcb_atom_t selection, xcb_atom_t target, Clock::time_point deadline,
                                    std::size_t max_bytes) {
        // The old value is deleted first, so a leftover property is not taken as this answer.
        xcb_delete_property(c_, window_, atoms_.transfer);
        xcb_convert_selection(c_, window_, selection, target, atoms_.transfer, XCB_CURRENT_TIME);
        xcb_flush(c_);
        while (true) {
            auto event = wait_for_event(c_, deadline);
            if (!event) return std::nullopt;
            if (event_type(event.get()) != XCB_SELECTION_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            // A late answer to an earlier target is skipped.
            if (notify->requestor != window_ || notify->target != target) continue;
            if (notify->property == XCB_ATOM_NONE) return std::nullopt;
            auto value = read_property(c_, window_, atoms_.transfer, max_bytes, Removal::Remove);
            // An INCR answer starts with a property of type INCR. Reading it with Remove deletes
            // that property, which is what asks the owner for the first piece.
            if (value && value->type == atoms_.incr) value = read_incrementally(deadline, max_bytes);
            // read_property can return up to 3 bytes more than max_bytes, so the size is checked
            // again.
            if (value && value->bytes.size() <= max_bytes) return value;
            // An owner still sending pieces would write them into the next
            // transfer: that one goes to a window of its own.
            window_ = create_window(connection_);
            return std::nullopt;
        }
    }

    // The pieces of an INCR transfer, each announced by a new value of the property.
    std::optional<Property> read_incrementally(Clock::time_point deadline, std::size_t max_bytes) {
        Property whole;
        while (true) {
            Reply<xcb_generic_event_t> event;
            do {
                event = wait_for_event(c_, deadline);
                // The pieces share the same deadline as the whole conversion.
                if (!event) return std::nullopt;
            } while (!is_property_event(event.get(), window_, atoms_.transfer, XCB_PROPERTY_NEW_VALUE));
            // Each piece is read with Remove, and deleting it asks the owner for the next one.
            auto piece = read_property(c_, window_, atoms_.transfer, max_bytes, Removal::Remove);
            if (!piece) return std::nullopt;
            // A zero-length piece ends the transfer.
            if (piece->bytes.empty()) return whole;
            whole.type = piece->type;
            whole.format = piece->format;
            whole.bytes += piece->bytes;
            // The transfer stops as soon as the pieces together exceed max_bytes.
            if (whole.bytes.size() > max_bytes) return std::nullopt;
        }
    }

    Connection connection_;
    xcb_connection_t* c_;
    Atoms atoms_;
    xcb_window_t window_;
};

}  // namespace

std::vector<std::pair<Selection, Content>> read_selections(std::span<const Selection> selections) {
    std::vector<std::pair<Selection, Content>> out;
    auto connection = connect_to_display();
    // Without a display connection, the result is empty.
    if (!connection) return out;
    Reader reader(std::move(*connection));
    for (auto selection : selections) {
        // Results keep the order of `selections`, minus the selections that gave nothing.
        if (auto content = reader.read(selection_atom(reader.atoms(), selection)))
            out.emplace_back(selection, std::move(*content));
    }
    return out;
}

}  // namespace sorvantel::platform::x11
