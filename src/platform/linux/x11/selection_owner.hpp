#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/form_sender.hpp"
#include "platform/linux/x11/owner_requests.hpp"
#include "platform/linux/x11/selection.hpp"

namespace sorvantel::platform::x11 {

// The owner's side of the selection protocol, on the owner thread's
// connection: takes the selections, answers every application that pastes
// from them (TARGETS, TIMESTAMP, MULTIPLE and each form) and hands the
// clipboard to a clipboard manager.
class SelectionOwner {
public:
    SelectionOwner(const Connection& connection, OwnerRequests& requests);

    // Carries out one job of the callers.
    std::expected<void, std::string> run(OwnerRequest& request);

    void handle(const xcb_generic_event_t* event);

    // Drops the transfers whose requestor stopped fetching; false when none is left going.
    bool expire_transfers();

    // The connection is gone: nothing is ours any more.
    void release_all();

private:
    struct Owned {
        bool held = false;
        Content content;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    std::optional<xcb_timestamp_t> server_time();
    std::expected<void, std::string> take_ownership(OwnerRequest& request,
                                                    std::vector<std::pair<Selection, Content>> contents);
    std::expected<void, std::string> hand_over(std::chrono::milliseconds limit);
    void publish_owned();
    Owned* owned_selection(xcb_atom_t atom);
    void answer(const xcb_selection_request_event_t& request);
    bool serve_target(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, const Owned& owned);
    bool serve_multiple(xcb_window_t requestor, xcb_atom_t property, const Owned& owned);

    xcb_connection_t* conn_;
    OwnerRequests& requests_;
    Atoms atoms_;
    xcb_window_t window_;
    FormSender sender_;
    std::array<Owned, 2> selections_{};  // Clipboard, Primary
};

}  // namespace sorvantel::platform::x11
