/*
 * Implements the owner thread's half of the selection protocol. run turns each job into taking
 * CLIPBOARD and/or PRIMARY, or into handing the clipboard to a clipboard manager. handle answers
 * the events that reach the owner's window, both between jobs and while a job waits for the
 * server. Ownership is taken with a server timestamp obtained from a property change. Each
 * selection's content and time are kept in selections_, where Clipboard is index 0 and Primary is
 * index 1. Forms are sent through sender_, and fetches and changes of ownership are reported to
 * the shared OwnerRequests.
 */
#include "platform/linux/x11/selection_owner.hpp"

#include <algorithm>

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long taking the selections waits for the server's time stamp.
constexpr auto SERVER_TIME_TIMEOUT = 2s;
// The longest list of (target, property) pairs a MULTIPLE request may carry.
constexpr std::size_t MAX_MULTIPLE_BYTES = 64u << 10;

// This list feeds owned_selection, so every selection here needs a slot given by index_of.
constexpr std::array<Selection, 2> OWNED_SELECTIONS{Selection::Clipboard, Selection::Primary};

// This mapping must agree with the Clipboard, Primary order of selections_.
std::size_t index_of(Selection selection) { return selection == Selection::Clipboard ? 0 : 1; }

// The server gives its maximum request length in 4-byte units; multiplying by 4 converts it to
// bytes for the sender.
std::size_t max_request_bytes(xcb_connection_t* c) { return std::size_t{xcb_get_maximum_request_length(c)} * 4; }

}  // namespace

// Members are initialised in declaration order. atoms_ and window_ need conn_, and sender_ needs
// atoms_.incr, so reordering the members in the class would break this.
SelectionOwner::SelectionOwner(const Connection& connection, OwnerRequests& requests)
    : conn_(connection.get()),
      requests_(requests),
      atoms_(intern_atoms(conn_)),
      window_(create_window(connection)),
      sender_(conn_, atoms_.incr, max_request_bytes(conn_)) {}

std::expected<void, std::string> SelectionOwner::run(OwnerRequest& request) {
    if (auto* text = std::get_if<TakeText>(&request.job)) {
        std::vector<std::pair<Selection, Content>> contents;
        // Each selection in the job gets its own copy of the same text forms.
        for (auto selection : text->selections) contents.emplace_back(selection, text_content(atoms_, text->text));
        return take_ownership(request, std::move(contents));
    }
    if (auto* saved = std::get_if<TakeContents>(&request.job)) return take_ownership(request, std::move(saved->contents));
    // A job that is neither TakeText nor TakeContents is a HandOver.
    return hand_over(std::get<HandOver>(request.job).limit);
}

bool SelectionOwner::expire_transfers() {
    sender_.expire(Clock::now());
    return !sender_.idle();
}

void SelectionOwner::release_all() {
    // No X request is sent here. Publishing false releases callers blocked in wait_for_fetch.
    for (auto& owned : selections_) owned = Owned{};
    sender_.clear();
    publish_owned();
}

// A server time stamp for the ownership: the time of a property change on our window.
std::optional<xcb_timestamp_t> SelectionOwner::server_time() {
    // Appending zero bytes leaves the property unchanged, yet the server still sends a
    // PropertyNotify stamped with its current time. That time becomes the ownership time instead
    // of CurrentTime.
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window_, atoms_.time_probe, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(conn_);
    const auto deadline = Clock::now() + SERVER_TIME_TIMEOUT;
    while (auto event = wait_for_event(conn_, deadline)) {
        if (is_property_event(event.get(), window_, atoms_.time_probe, XCB_PROPERTY_NEW_VALUE)) {
            return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
        }
        // Events that arrive during the wait are answered, so pastes from selections still held
        // keep working.
        handle(event.get());
    }
    return std::nullopt;
}

std::expected<void, std::string> SelectionOwner::take_ownership(OwnerRequest& request,
                                                                std::vector<std::pair<Selection, Content>> contents) {
    auto time = server_time();
    if (!time) return std::unexpected(std::string("the X display did not answer"));
    // Commit comes after the possibly slow wait for the server time. A caller that gave up by then
    // leaves the selections untouched.
    if (!requests_.commit(request)) return std::unexpected(std::string("the clipboard did not answer in time"));
    for (auto& [selection, content] : contents) {
        Owned& owned = selections_[index_of(selection)];
        // Content is stored before SetSelectionOwner, so a request that arrives right after the
        // change is already served.
        owned = Owned{true, std::move(content), *time};
        xcb_set_selection_owner(conn_, window_, selection_atom(atoms_, selection), *time);
    }
    bool all_taken = true;
    for (const auto& [selection, content] : contents) {
        const xcb_atom_t atom = selection_atom(atoms_, selection);
        // The server ignores SetSelectionOwner when the time is older than the selection's last
        // change, so ownership is checked by asking for the owner. That reply also waits for the
        // earlier requests to be processed.
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom), nullptr));
        if (!owner || owner->owner != window_) {
            // A selection that was not taken is cleared, so answer refuses requests for it.
            selections_[index_of(selection)] = Owned{};
            all_taken = false;
        }
    }
    publish_owned();
    if (!all_taken) return std::unexpected(std::string("could not take ownership of the clipboard"));
    return {};
}

// The clipboard manager asks for every form it is to keep, then answers.
std::expected<void, std::string> SelectionOwner::hand_over(std::chrono::milliseconds limit) {
    const Owned& clipboard = selections_[index_of(Selection::Clipboard)];
    // When the clipboard is not ours, or no manager runs, there is nothing to hand over, and that
    // counts as success.
    if (!clipboard.held) return {};
    Reply<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
        conn_, xcb_get_selection_owner(conn_, atoms_.clipboard_manager), nullptr));
    if (!manager || manager->owner == XCB_WINDOW_NONE) return {};

    std::vector<xcb_atom_t> targets;
    for (const auto& form : clipboard.content) targets.push_back(form.target);
    // The targets to save are written to our window's transfer property, then SAVE_TARGETS is
    // requested from the manager. The manager fetches those forms from us, and handle answers it
    // inside the loop below.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atoms_.transfer, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    xcb_convert_selection(conn_, window_, atoms_.clipboard_manager, atoms_.save_targets, atoms_.transfer,
                          XCB_CURRENT_TIME);
    xcb_flush(conn_);
    const auto deadline = Clock::now() + limit;
    while (auto event = wait_for_event(conn_, deadline)) {
        if (event_type(event.get()) == XCB_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            // Any SelectionNotify from the manager ends the hand-over as success, including a
            // refusal whose property is None.
            if (notify->requestor == window_ && notify->selection == atoms_.clipboard_manager) return {};
        }
        handle(event.get());
        // Flushing after each event sends our answers to the manager before the next wait.
        xcb_flush(conn_);
    }
    return std::unexpected(std::string("the clipboard manager did not answer in time"));
}

void SelectionOwner::publish_owned() { requests_.publish_owned(std::ranges::any_of(selections_, &Owned::held)); }

SelectionOwner::Owned* SelectionOwner::owned_selection(xcb_atom_t atom) {
    for (auto selection : OWNED_SELECTIONS) {
        if (selection_atom(atoms_, selection) == atom) return &selections_[index_of(selection)];
    }
    // Atoms other than CLIPBOARD and PRIMARY map to no slot.
    return nullptr;
}

void SelectionOwner::handle(const xcb_generic_event_t* event) {
    switch (event_type(event)) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
            Owned* owned = owned_selection(clear->selection);
            // Only a clear aimed at our window empties a slot. A clear for an unknown atom is
            // ignored.
            if (clear->owner == window_ && owned != nullptr) {
                *owned = Owned{};
                publish_owned();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // A requestor deletes the property after reading it. A fetch is counted only when the
            // sender returns true for that window and property.
            if (notify->state == XCB_PROPERTY_DELETE && sender_.on_property_deleted(notify->window, notify->atom)) {
                requests_.count_fetch();
            }
            break;
        }
        default:
            break;  // protocol errors (a requestor that vanished, say) and the rest
    }
}

void SelectionOwner::answer(const xcb_selection_request_event_t& request) {
    // Obsolete clients leave the property out and mean the target.
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    const Owned* owned = owned_selection(request.selection);
    bool served = false;
    // A request stamped earlier than our ownership time refers to an earlier owner and is refused;
    // CurrentTime is accepted.
    if (owned != nullptr && owned->held && request.owner == window_ &&
        (request.time == XCB_CURRENT_TIME || request.time >= owned->time)) {
        served = request.target == atoms_.multiple ? serve_multiple(request.requestor, property, *owned)
                                                   : serve_target(request.requestor, property, request.target, *owned);
    }
    union {
        xcb_selection_notify_event_t event;
        char bytes[32];  // send_event always copies 32 bytes
    } notify{};
    notify.event.response_type = XCB_SELECTION_NOTIFY;
    notify.event.time = request.time;
    notify.event.requestor = request.requestor;
    notify.event.selection = request.selection;
    notify.event.target = request.target;
    // A property of None tells the requestor that the conversion failed.
    notify.event.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
    // With propagate 0 and an empty event mask, the event goes to the client that created the
    // requestor window.
    xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
}

bool SelectionOwner::serve_target(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, const Owned& owned) {
    if (target == atoms_.targets) {
        // TARGETS lists the targets served here, then every content form.
        std::vector<xcb_atom_t> targets{atoms_.targets, atoms_.timestamp, atoms_.multiple};
        for (const auto& form : owned.content) targets.push_back(form.target);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
        return true;
    }
    if (target == atoms_.timestamp) {
        // The stored ownership time is written as one 32-bit INTEGER.
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned.time);
        return true;
    }
    auto form = std::ranges::find(owned.content, target, &Form::target);
    // A target with no matching form is refused.
    if (form == owned.content.end()) return false;
    // The target counts as served whatever send returns, but a fetch is counted here only when
    // send reports true.
    if (sender_.send(requestor, property, *form)) requests_.count_fetch();
    return true;
}

// Several targets in one request: the requestor's property lists (target,
// property) pairs; a pair that cannot be served gets None as its property.
bool SelectionOwner::serve_multiple(xcb_window_t requestor, xcb_atom_t property, const Owned& owned) {
    // The pair list is read without deleting it, because the answer is written back into the same
    // property.
    auto list = read_property(conn_, requestor, property, MAX_MULTIPLE_BYTES, Removal::Keep);
    if (!list) return false;
    std::vector<xcb_atom_t> pairs = atoms_of(*list);
    if (pairs.empty()) return false;
    // A trailing atom without a partner is left as it is.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        // A nested MULTIPLE and a pair whose property is None are refused without being served.
        const bool nested = pairs[i] == atoms_.multiple || pairs[i + 1] == XCB_ATOM_NONE;
        if (nested || !serve_target(requestor, pairs[i + 1], pairs[i], owned)) pairs[i + 1] = XCB_ATOM_NONE;
    }
    // The list is written back as ATOM_PAIR data, with None in place of every refused property.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.atom_pair, 32,
                        static_cast<std::uint32_t>(pairs.size()), pairs.data());
    return true;
}

}  // namespace sorvantel::platform::x11
