// A clipboard manager for the tests, as the freedesktop convention has it: it
// owns CLIPBOARD_MANAGER; asked for SAVE_TARGETS, it fetches the listed targets
// of the CLIPBOARD from their owner, answers, and then owns the CLIPBOARD
// itself and serves what it fetched. It writes the file named by its argument
// once it owns CLIPBOARD_MANAGER. Forms travel whole (no INCR): test-sized.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

// One form of the clipboard's contents. It keeps the target it was asked for, along with the
// property's type, its format (8, 16 or 32 bits per item) and the raw bytes as the owner stored
// them.
struct Form {
    xcb_atom_t target, type;
    std::uint8_t format;
    std::string bytes;
};

// Shared by every helper: the one connection, and the 1 by 1 input-only window that owns
// selections and receives transferred properties.
xcb_connection_t* c = nullptr;
xcb_window_t window = 0;

// Creates the atom when it does not exist yet, and gives NONE when the request fails.
xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

bool property(xcb_window_t owner, xcb_atom_t name, bool remove, Form& out) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, remove, owner, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    if (reply == nullptr) return false;
    out.type = reply->type;
    out.format = reply->format;
    out.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    // False when the request failed or the property does not exist, which the server reports as
    // type NONE.
    return out.type != XCB_ATOM_NONE;
}

// Tells the requestor that its request is done. `property` names where the answer lies, or is NONE
// for a refusal. The event goes out as the 32 raw bytes the protocol wants, zeroed first.
void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    union {
        xcb_selection_notify_event_t event;
        char bytes[32];
    } n{};
    n.event.response_type = XCB_SELECTION_NOTIFY;
    n.event.time = request.time;
    n.event.requestor = request.requestor;
    n.event.selection = request.selection;
    n.event.target = request.target;
    n.event.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, n.bytes);
}

// The CLIPBOARD in the form `target`, from its owner.
bool fetch(xcb_atom_t clipboard, xcb_atom_t target, xcb_atom_t transfer, Form& out) {
    // Asks the CLIPBOARD owner to convert into the property `transfer` on this program's window.
    xcb_convert_selection(c, window, clipboard, target, transfer, XCB_CURRENT_TIME);
    xcb_flush(c);
    // Waits for the SelectionNotify, freeing every other event that arrives in the meantime
    // without handling it.
    while (auto* event = xcb_wait_for_event(c)) {
        // The top bit of response_type marks events sent through SendEvent, so it is masked off
        // before comparing.
        bool done = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
        xcb_atom_t got = done ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property : xcb_atom_t{XCB_ATOM_NONE};
        std::free(event);
        if (!done) continue;
        out.target = target;
        // A NONE property in the notify means the owner refused this target.
        return got != XCB_ATOM_NONE && property(window, transfer, true, out);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), clipboard = atom("CLIPBOARD"),
                     save_targets = atom("SAVE_TARGETS"), targets = atom("TARGETS"), transfer = atom("TEST_MANAGER");
    // set_selection_owner has no reply, so ownership is checked by asking for the owner. If
    // another manager keeps the selection, this program exits with 1.
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr);
    if (owner == nullptr || owner->owner != window) return 1;
    std::free(owner);
    // The file is written only once ownership is confirmed. A test that waits for it then knows
    // SAVE_TARGETS requests will reach this process.
    if (std::FILE* ready = std::fopen(argv[1], "w")) std::fclose(ready);

    std::vector<Form> saved;
    while (auto* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_atom_t answered = XCB_ATOM_NONE;
            if (request.selection == manager && request.target == save_targets) {
                Form listed{};
                if (request.property != XCB_ATOM_NONE && property(request.requestor, request.property, false, listed)) {
                    // A new SAVE_TARGETS replaces whatever an earlier one saved.
                    saved.clear();
                    // The list is 32-bit atoms in the machine's byte order, and a trailing partial
                    // atom is ignored. Twelve bytes give i = 0, 4 and 8, which is three targets.
                    for (std::size_t i = 0; i + 4 <= listed.bytes.size(); i += 4) {
                        Form form{};
                        xcb_atom_t target = 0;
                        std::memcpy(&target, listed.bytes.data() + i, 4);
                        // Targets the owner refuses are skipped, and the request is still
                        // answered.
                        if (fetch(clipboard, target, transfer, form)) saved.push_back(form);
                    }
                    answered = request.property;
                }
                notify(request, answered);
                // Only after answering does it take the CLIPBOARD. The first owner may then go
                // away while its contents stay available.
                xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
            } else if (request.selection == clipboard && request.target == targets) {
                // TARGETS itself comes first, then each saved target in the order fetched.
                std::vector<xcb_atom_t> list{targets};
                for (const auto& form : saved) list.push_back(form.target);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                    list.size(), list.data());
                notify(request, request.property);
            } else {
                for (const auto& form : saved) {
                    // When a target was listed twice, each copy is written in turn, so the last
                    // one saved wins.
                    if (request.selection != clipboard || form.target != request.target) continue;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, form.type,
                                        form.format, form.bytes.size() / (form.format / 8), form.bytes.data());
                    answered = request.property;
                }
                // NONE when nothing matches, which includes requests to CLIPBOARD_MANAGER for any
                // target other than SAVE_TARGETS.
                notify(request, answered);
            }
            xcb_flush(c);
        }
        // Every event is freed, whatever its type.
        std::free(event);
    }
    return 0;
}
