#include "platform/linux/x11/form_sender.hpp"

#include <algorithm>

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A requestor that stops fetching an incremental transfer is dropped after this.
constexpr auto TRANSFER_TIMEOUT = 5s;
// Forms longer than this go out in pieces.
constexpr std::size_t MAX_CHUNK_BYTES = 256u << 10;
// Room left in a request for its header.
constexpr std::size_t REQUEST_HEADER_BYTES = 1024;

std::uint32_t units(std::size_t length, std::uint8_t format) {
    return static_cast<std::uint32_t>(length / std::max<std::size_t>(format / 8, 1));
}

}  // namespace

FormSender::FormSender(xcb_connection_t* connection, xcb_atom_t incr, std::size_t max_request_bytes)
    : connection_(connection), incr_(incr), chunk_bytes_(std::min(MAX_CHUNK_BYTES, max_request_bytes - REQUEST_HEADER_BYTES)) {}

bool FormSender::send(xcb_window_t requestor, xcb_atom_t property, const Form& form) {
    if (form.bytes.size() <= chunk_bytes_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, form.type, form.format,
                            units(form.bytes.size(), form.format), form.bytes.data());
        return true;
    }
    std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
    auto size = static_cast<std::uint32_t>(form.bytes.size());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    transfers_.push_back({requestor, property, form.type, form.format, form.bytes, 0, Clock::now() + TRANSFER_TIMEOUT});
    return false;
}

bool FormSender::on_property_deleted(xcb_window_t window, xcb_atom_t property) {
    auto found = std::ranges::find_if(transfers_, [&](const Transfer& t) {
        return t.requestor == window && t.property == property;
    });
    if (found == transfers_.end()) return false;
    std::size_t length = std::min(chunk_bytes_, found->data.size() - found->sent);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, found->type, found->format,
                        units(length, found->format), found->data.data() + found->sent);
    found->sent += length;
    found->expires = Clock::now() + TRANSFER_TIMEOUT;
    if (length != 0) return false;
    // The empty piece ends the transfer.
    std::uint32_t no_events = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &no_events);
    transfers_.erase(found);
    return true;
}

void FormSender::expire(Clock::time_point now) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.expires < now; });
}

}  // namespace sorvantel::platform::x11
