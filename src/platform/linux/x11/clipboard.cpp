#include "platform/linux/x11/clipboard.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/text_encoding.hpp"
#include "settings/file_descriptor.hpp"
#include "settings/utf8.hpp"

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A dead or slow owner must not hold up the paste for long.
constexpr auto READ_TIMEOUT = 500ms;
// Longer texts are refused when read.
constexpr std::size_t MAX_TEXT_BYTES = 64u << 20;
// How long set_text waits for the owner thread to take the clipboard.
constexpr auto OWNER_ANSWER_TIMEOUT = 2s;
// A requestor that stops fetching an incremental transfer is dropped after this.
constexpr auto TRANSFER_TIMEOUT = 5s;
// Texts longer than this go out in pieces (the INCR protocol).
constexpr std::size_t MAX_CHUNK_BYTES = 256u << 10;
// Room left in a request for its header.
constexpr std::size_t REQUEST_HEADER_BYTES = 1024;

struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, incr, utf8_string, text, text_plain_utf8, transfer, time_probe;
};

struct AtomName {
    xcb_atom_t Atoms::* field;
    std::string_view name;
};
constexpr std::array<AtomName, 9> ATOM_NAMES{{
    {&Atoms::clipboard, "CLIPBOARD"},
    {&Atoms::targets, "TARGETS"},
    {&Atoms::timestamp, "TIMESTAMP"},
    {&Atoms::incr, "INCR"},
    {&Atoms::utf8_string, "UTF8_STRING"},
    {&Atoms::text, "TEXT"},
    {&Atoms::text_plain_utf8, "text/plain;charset=utf-8"},
    {&Atoms::transfer, "SORVANTEL_CLIPBOARD"},
    {&Atoms::time_probe, "SORVANTEL_TIME"},
}};

// Every request goes out before the first reply is awaited: one round trip.
// An atom whose reply does not come is XCB_ATOM_NONE.
Atoms intern_atoms(xcb_connection_t* c) {
    std::array<xcb_intern_atom_cookie_t, ATOM_NAMES.size()> cookies{};
    for (std::size_t i = 0; i < ATOM_NAMES.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(ATOM_NAMES[i].name.size()), ATOM_NAMES[i].name.data());
    Atoms atoms{};
    for (std::size_t i = 0; i < ATOM_NAMES.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms.*ATOM_NAMES[i].field = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return atoms;
}

// An unmapped window to own the selection and receive the transfers.
xcb_window_t create_window(const Connection& connection) {
    xcb_window_t window = xcb_generate_id(connection.get());
    std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, connection.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

// ---- Reading: a short-lived connection of the caller's own. ----

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
};

std::optional<Property> take_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    auto cookie = xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, MAX_TEXT_BYTES / 4 + 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    int length = xcb_get_property_value_length(reply.get());
    return Property{reply->type, std::string(data, static_cast<std::size_t>(std::max(length, 0)))};
}

bool is_property_event(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t atom, std::uint8_t state) {
    if (event_type(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return notify->window == window && notify->atom == atom && notify->state == state;
}

std::expected<std::string, std::string> read_incrementally(xcb_connection_t* c, xcb_window_t window,
                                                           xcb_atom_t property, Clock::time_point deadline) {
    std::string text;
    while (true) {
        Reply<xcb_generic_event_t> event;
        do {
            event = wait_for_event(c, deadline);
            if (!event) return std::unexpected(std::string("the clipboard's owner did not answer in time"));
        } while (!is_property_event(event.get(), window, property, XCB_PROPERTY_NEW_VALUE));
        auto chunk = take_property(c, window, property);
        if (!chunk) return std::unexpected(std::string("the clipboard's text could not be read"));
        if (chunk->bytes.empty()) return text;
        text += chunk->bytes;
        if (text.size() > MAX_TEXT_BYTES) return std::unexpected(std::string("the clipboard's text is too long"));
    }
}

// The text in `target` form; nothing when the owner refuses that form.
std::expected<std::optional<std::string>, std::string> convert(xcb_connection_t* c, const Atoms& atoms,
                                                               xcb_window_t window, xcb_atom_t target,
                                                               Clock::time_point deadline) {
    xcb_delete_property(c, window, atoms.transfer);
    xcb_convert_selection(c, window, atoms.clipboard, target, atoms.transfer, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (true) {
        auto event = wait_for_event(c, deadline);
        if (!event) return std::unexpected(std::string("the clipboard's owner did not answer in time"));
        if (event_type(event.get()) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != window) continue;
        if (notify->property == XCB_ATOM_NONE) return std::nullopt;
        auto value = take_property(c, window, atoms.transfer);
        if (!value) return std::unexpected(std::string("the clipboard's text could not be read"));
        if (value->type == atoms.incr) {
            auto text = read_incrementally(c, window, atoms.transfer, deadline);
            if (!text) return std::unexpected(text.error());
            return std::optional<std::string>(std::move(*text));
        }
        if (value->bytes.size() > MAX_TEXT_BYTES) return std::unexpected(std::string("the clipboard's text is too long"));
        return std::optional<std::string>(std::move(value->bytes));
    }
}

std::expected<std::string, std::string> read_clipboard() {
    auto connection = connect_to_display();
    if (!connection) return std::unexpected(connection.error());
    xcb_connection_t* c = connection->get();
    const Atoms atoms = intern_atoms(c);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms.clipboard), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::unexpected(std::string("the clipboard is empty"));

    xcb_window_t window = create_window(*connection);
    const auto deadline = Clock::now() + READ_TIMEOUT;
    for (xcb_atom_t target : {atoms.utf8_string, xcb_atom_t{XCB_ATOM_STRING}}) {
        auto text = convert(c, atoms, window, target, deadline);
        if (!text) return std::unexpected(text.error());
        if (!*text) continue;
        std::string utf8 = target == XCB_ATOM_STRING ? latin1_to_utf8(**text) : std::move(**text);
        if (!is_valid_utf8(utf8)) return std::unexpected(std::string("the clipboard's text is not valid UTF-8"));
        return utf8;
    }
    return std::unexpected(std::string("the clipboard holds no text"));
}

// ---- Owning: the owner thread and its connection. ----

struct SetRequest {
    std::string text;
    std::promise<std::expected<void, std::string>> done;
};

// A text going out in pieces to one requestor.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::string data;
    std::size_t sent = 0;
    Clock::time_point expires;
};

class X11Clipboard : public Clipboard {
public:
    X11Clipboard() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~X11Clipboard() override {
        stop_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
    }

    std::expected<std::string, std::string> read_text() override { return read_clipboard(); }

    std::expected<void, std::string> set_text(std::string_view text) override {
        if (auto started = ensure_owner_thread(); !started) return started;
        SetRequest request{std::string(text), {}};
        auto done = request.done.get_future();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        wake();
        if (done.wait_for(OWNER_ANSWER_TIMEOUT) != std::future_status::ready) {
            return std::unexpected(std::string("the clipboard did not answer in time"));
        }
        return done.get();
    }

    std::uint64_t fetch_count() override {
        std::lock_guard lock(mutex_);
        return fetches_;
    }

    void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) override {
        // Nobody can fetch from us once another application owns the clipboard.
        std::unique_lock lock(mutex_);
        fetched_.wait_for(lock, limit, [&] { return fetches_ > count || !owned_; });
    }

private:
    void wake() {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    std::expected<void, std::string> ensure_owner_thread() {
        std::lock_guard start_lock(start_mutex_);
        if (thread_running_) return {};
        if (thread_.joinable()) thread_.join();
        if (wake_.get() < 0) return std::unexpected(std::string("cannot create an event descriptor"));
        auto connection = connect_to_display();
        if (!connection) return std::unexpected(connection.error());
        thread_running_ = true;
        thread_ = std::thread([this, c = std::move(*connection)]() mutable { serve(std::move(c)); });
        return {};
    }

    void serve(Connection connection) {
        conn_ = connection.get();
        atoms_ = intern_atoms(conn_);
        window_ = create_window(connection);
        std::uint32_t max_request = xcb_get_maximum_request_length(conn_);
        chunk_bytes_ = std::min<std::size_t>(MAX_CHUNK_BYTES, std::size_t{max_request} * 4 - REQUEST_HEADER_BYTES);
        xcb_flush(conn_);

        while (!stop_ && !connection.broken()) {
            take_requests();
            while (auto* raw = xcb_poll_for_event(conn_)) handle(Reply<xcb_generic_event_t>(raw).get());
            expire_transfers();
            xcb_flush(conn_);
            std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
            int timeout_ms = transfers_.empty() ? -1 : 1000;
            ::poll(fds.data(), fds.size(), timeout_ms);
            std::uint64_t drained = 0;
            (void)!::read(wake_.get(), &drained, sizeof drained);
        }
        fail_requests("the clipboard's connection to the X display was lost");
        set_owned(false);
        conn_ = nullptr;
        transfers_.clear();
        std::lock_guard start_lock(start_mutex_);
        thread_running_ = false;
    }

    void take_requests() {
        while (true) {
            std::optional<SetRequest> request;
            {
                std::lock_guard lock(mutex_);
                if (requests_.empty()) return;
                request = std::move(requests_.front());
                requests_.pop_front();
            }
            request->done.set_value(take_ownership(std::move(request->text)));
        }
    }

    void fail_requests(const std::string& reason) {
        std::lock_guard lock(mutex_);
        for (auto& request : requests_) request.done.set_value(std::unexpected(reason));
        requests_.clear();
    }

    // A server time stamp for the ownership: the time of a property change on our window.
    std::optional<xcb_timestamp_t> server_time() {
        xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window_, atoms_.time_probe, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(conn_);
        const auto deadline = Clock::now() + OWNER_ANSWER_TIMEOUT;
        while (auto event = wait_for_event(conn_, deadline)) {
            if (is_property_event(event.get(), window_, atoms_.time_probe, XCB_PROPERTY_NEW_VALUE)) {
                return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
            }
            handle(event.get());
        }
        return std::nullopt;
    }

    std::expected<void, std::string> take_ownership(std::string text) {
        auto time = server_time();
        if (!time) return std::unexpected(std::string("the X display did not answer"));
        text_ = std::move(text);
        owner_time_ = *time;
        xcb_set_selection_owner(conn_, window_, atoms_.clipboard, owner_time_);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atoms_.clipboard), nullptr));
        if (!owner || owner->owner != window_) {
            set_owned(false);
            return std::unexpected(std::string("could not take ownership of the clipboard"));
        }
        set_owned(true);
        return {};
    }

    void set_owned(bool owned) {
        {
            std::lock_guard lock(mutex_);
            owned_ = owned;
        }
        fetched_.notify_all();
    }

    void count_fetch() {
        {
            std::lock_guard lock(mutex_);
            ++fetches_;
        }
        fetched_.notify_all();
    }

    void handle(const xcb_generic_event_t* event) {
        switch (event_type(event)) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
                if (clear->owner == window_ && clear->selection == atoms_.clipboard) {
                    text_.clear();
                    set_owned(false);
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (notify->state == XCB_PROPERTY_DELETE) continue_transfer(notify->window, notify->atom);
                break;
            }
            default:
                break;  // protocol errors (a requestor that vanished, say) and the rest
        }
    }

    bool owns_clipboard() {
        std::lock_guard lock(mutex_);
        return owned_;
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Obsolete clients leave the property out and mean the target.
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        bool served = false;
        bool current = request.time == XCB_CURRENT_TIME || request.time >= owner_time_;
        if (request.selection == atoms_.clipboard && request.owner == window_ && current && owns_clipboard()) {
            served = serve_target(request.requestor, property, request.target);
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
        notify.event.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
        xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
    }

    bool serve_target(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target) {
        if (target == atoms_.targets) {
            const std::array<xcb_atom_t, 6> targets{atoms_.targets,     atoms_.timestamp, atoms_.utf8_string,
                                                    atoms_.text_plain_utf8, atoms_.text, XCB_ATOM_STRING};
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(targets.size()), targets.data());
            return true;
        }
        if (target == atoms_.timestamp) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &owner_time_);
            return true;
        }
        if (target == atoms_.utf8_string || target == atoms_.text || target == atoms_.text_plain_utf8) {
            send_text(requestor, property, target == atoms_.text ? atoms_.utf8_string : target, text_);
            return true;
        }
        if (target == XCB_ATOM_STRING) {
            send_text(requestor, property, XCB_ATOM_STRING, utf8_to_latin1(text_));
            return true;
        }
        return false;  // MULTIPLE and any other form are refused
    }

    void send_text(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::string data) {
        if (data.size() <= chunk_bytes_) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                static_cast<std::uint32_t>(data.size()), data.data());
            count_fetch();
            return;
        }
        // The requestor deletes the INCR property to ask for each next piece.
        std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &events);
        auto size = static_cast<std::uint32_t>(data.size());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        transfers_.push_back({requestor, property, type, std::move(data), 0, Clock::now() + TRANSFER_TIMEOUT});
    }

    void continue_transfer(xcb_window_t window, xcb_atom_t property) {
        auto found = std::ranges::find_if(transfers_, [&](const Transfer& t) {
            return t.requestor == window && t.property == property;
        });
        if (found == transfers_.end()) return;
        std::size_t length = std::min(chunk_bytes_, found->data.size() - found->sent);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, property, found->type, 8,
                            static_cast<std::uint32_t>(length), found->data.data() + found->sent);
        found->sent += length;
        found->expires = Clock::now() + TRANSFER_TIMEOUT;
        if (length == 0) {  // the empty piece ends the transfer
            std::uint32_t no_events = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &no_events);
            transfers_.erase(found);
            count_fetch();
        }
    }

    void expire_transfers() {
        auto now = Clock::now();
        std::erase_if(transfers_, [&](const Transfer& t) { return t.expires < now; });
    }

    FileDescriptor wake_;
    std::atomic<bool> stop_{false};
    std::mutex start_mutex_;
    bool thread_running_ = false;  // under start_mutex_
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable fetched_;
    std::deque<SetRequest> requests_;  // under mutex_
    std::uint64_t fetches_ = 0;        // under mutex_
    bool owned_ = false;               // under mutex_

    // Touched by the owner thread only.
    xcb_connection_t* conn_ = nullptr;
    Atoms atoms_{};
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::size_t chunk_bytes_ = MAX_CHUNK_BYTES;
    std::string text_;
    xcb_timestamp_t owner_time_ = XCB_CURRENT_TIME;
    std::vector<Transfer> transfers_;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<X11Clipboard>(); }

}  // namespace sorvantel::platform::x11
