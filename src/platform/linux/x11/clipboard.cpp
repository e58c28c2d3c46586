#include "platform/linux/x11/clipboard.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/selection.hpp"
#include "platform/linux/x11/selection_reader.hpp"
#include "base/file_descriptor.hpp"

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long set_text and restore wait for the owner thread to take the selections.
constexpr auto OWNER_ANSWER_TIMEOUT = 2s;
// A requestor that stops fetching an incremental transfer is dropped after this.
constexpr auto TRANSFER_TIMEOUT = 5s;
// Forms longer than this go out in pieces (the INCR protocol).
constexpr std::size_t MAX_CHUNK_BYTES = 256u << 10;
// Room left in a request for its header.
constexpr std::size_t REQUEST_HEADER_BYTES = 1024;
// The longest list of (target, property) pairs a MULTIPLE request may carry.
constexpr std::size_t MAX_MULTIPLE_BYTES = 64u << 10;

constexpr std::array<Selection, 1> APPLICATION_SELECTIONS{Selection::Clipboard};
constexpr std::array<Selection, 2> TERMINAL_SELECTIONS{Selection::Clipboard, Selection::Primary};

std::span<const Selection> selections_for(PasteTarget target) {
    if (target == PasteTarget::Terminal) return TERMINAL_SELECTIONS;
    return APPLICATION_SELECTIONS;
}

std::size_t index_of(Selection selection) { return selection == Selection::Clipboard ? 0 : 1; }

class SavedSelections : public SavedClipboard {
public:
    explicit SavedSelections(std::vector<std::pair<Selection, Content>> contents) : contents(std::move(contents)) {}
    std::vector<std::pair<Selection, Content>> contents;
};

// The jobs of the owner thread.
struct TakeText {
    std::string text;
    std::span<const Selection> selections;
};
struct TakeContents {
    std::vector<std::pair<Selection, Content>> contents;
};
struct HandOver {
    std::chrono::milliseconds limit;
};
using OwnerJob = std::variant<TakeText, TakeContents, HandOver>;

// A job whose caller gave up is dropped, or, when the owner thread already
// works on it, never takes a selection.
enum class Stage { Queued, Taken, Committed, Abandoned };

struct OwnerRequest {
    explicit OwnerRequest(OwnerJob job) : job(std::move(job)) {}
    OwnerJob job;
    Stage stage = Stage::Queued;  // under the clipboard's mutex
    std::promise<std::expected<void, std::string>> done;
};

// A form going out in pieces to one requestor.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::uint8_t format;
    std::string data;
    std::size_t sent = 0;
    Clock::time_point expires;
};

// One selection as the owner thread serves it.
struct Owned {
    bool held = false;
    Content content;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

class X11Clipboard : public Clipboard {
public:
    X11Clipboard() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~X11Clipboard() override {
        stop_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
    }

    std::unique_ptr<SavedClipboard> save(PasteTarget target) override {
        auto contents = read_selections(selections_for(target));
        if (contents.empty()) return nullptr;
        return std::make_unique<SavedSelections>(std::move(contents));
    }

    std::expected<void, std::string> set_text(std::string_view text, PasteTarget target) override {
        return submit(TakeText{std::string(text), selections_for(target)}, OWNER_ANSWER_TIMEOUT);
    }

    std::expected<void, std::string> restore(std::unique_ptr<SavedClipboard> saved) override {
        auto* selections = dynamic_cast<SavedSelections*>(saved.get());
        if (selections == nullptr) return std::unexpected(std::string("the saved clipboard is not the X clipboard's"));
        return submit(TakeContents{std::move(selections->contents)}, OWNER_ANSWER_TIMEOUT);
    }

    PasteKeys paste_keys(PasteTarget target) const override {
        return target == PasteTarget::Terminal ? PasteKeys::ShiftInsert : PasteKeys::CtrlV;
    }

    std::uint64_t fetch_count() override {
        std::lock_guard lock(mutex_);
        return fetches_;
    }

    void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) override {
        // Nobody can fetch from us once other applications own the selections.
        std::unique_lock lock(mutex_);
        fetched_.wait_for(lock, limit, [&] { return fetches_ > count || !owned_; });
    }

    void hand_over(std::chrono::milliseconds limit) override {
        {
            std::lock_guard lock(start_mutex_);
            if (!thread_running_) return;  // nothing was ever served
        }
        (void)submit(HandOver{limit}, limit + OWNER_ANSWER_TIMEOUT);
    }

private:
    void wake() {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    std::expected<void, std::string> submit(OwnerJob job, std::chrono::milliseconds limit) {
        if (auto started = ensure_owner_thread(); !started) return started;
        auto request = std::make_shared<OwnerRequest>(std::move(job));
        auto done = request->done.get_future();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        wake();
        if (done.wait_for(limit) == std::future_status::ready) return done.get();
        {
            std::lock_guard lock(mutex_);
            if (request->stage != Stage::Committed) {
                request->stage = Stage::Abandoned;
                std::erase(requests_, request);
                return std::unexpected(std::string("the clipboard did not answer in time"));
            }
        }
        // The selections are being taken right now: only that round trip is left.
        return done.get();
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
        for (auto& owned : selections_) owned = Owned{};
        publish_owned();
        conn_ = nullptr;
        transfers_.clear();
        std::lock_guard start_lock(start_mutex_);
        thread_running_ = false;
    }

    void take_requests() {
        while (true) {
            std::shared_ptr<OwnerRequest> request;
            {
                std::lock_guard lock(mutex_);
                if (requests_.empty()) return;
                request = std::move(requests_.front());
                requests_.pop_front();
                request->stage = Stage::Taken;
            }
            request->done.set_value(run(*request));
        }
    }

    std::expected<void, std::string> run(OwnerRequest& request) {
        if (auto* text = std::get_if<TakeText>(&request.job)) {
            std::vector<std::pair<Selection, Content>> contents;
            for (auto selection : text->selections) contents.emplace_back(selection, text_content(atoms_, text->text));
            return take_ownership(request, std::move(contents));
        }
        if (auto* saved = std::get_if<TakeContents>(&request.job)) return take_ownership(request, std::move(saved->contents));
        return hand_over_now(std::get<HandOver>(request.job).limit);
    }

    void fail_requests(const std::string& reason) {
        std::lock_guard lock(mutex_);
        for (auto& request : requests_) request->done.set_value(std::unexpected(reason));
        requests_.clear();
    }

    // False when the caller has given up on the request.
    bool commit(OwnerRequest& request) {
        std::lock_guard lock(mutex_);
        if (request.stage == Stage::Abandoned) return false;
        request.stage = Stage::Committed;
        return true;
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

    std::expected<void, std::string> take_ownership(OwnerRequest& request,
                                                    std::vector<std::pair<Selection, Content>> contents) {
        auto time = server_time();
        if (!time) return std::unexpected(std::string("the X display did not answer"));
        if (!commit(request)) return std::unexpected(std::string("the clipboard did not answer in time"));
        for (auto& [selection, content] : contents) {
            Owned& owned = selections_[index_of(selection)];
            owned = Owned{true, std::move(content), *time};
            xcb_set_selection_owner(conn_, window_, selection_atom(atoms_, selection), *time);
        }
        bool all_taken = true;
        for (const auto& [selection, content] : contents) {
            const xcb_atom_t atom = selection_atom(atoms_, selection);
            Reply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom), nullptr));
            if (!owner || owner->owner != window_) {
                selections_[index_of(selection)] = Owned{};
                all_taken = false;
            }
        }
        publish_owned();
        if (!all_taken) return std::unexpected(std::string("could not take ownership of the clipboard"));
        return {};
    }

    // The clipboard manager asks for every form it is to keep, then answers.
    std::expected<void, std::string> hand_over_now(std::chrono::milliseconds limit) {
        const Owned& clipboard = selections_[index_of(Selection::Clipboard)];
        if (!clipboard.held) return {};
        Reply<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
            conn_, xcb_get_selection_owner(conn_, atoms_.clipboard_manager), nullptr));
        if (!manager || manager->owner == XCB_WINDOW_NONE) return {};

        std::vector<xcb_atom_t> targets;
        for (const auto& form : clipboard.content) targets.push_back(form.target);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atoms_.transfer, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
        xcb_convert_selection(conn_, window_, atoms_.clipboard_manager, atoms_.save_targets, atoms_.transfer,
                              XCB_CURRENT_TIME);
        xcb_flush(conn_);
        const auto deadline = Clock::now() + limit;
        while (auto event = wait_for_event(conn_, deadline)) {
            if (event_type(event.get()) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                if (notify->requestor == window_ && notify->selection == atoms_.clipboard_manager) return {};
            }
            handle(event.get());
            xcb_flush(conn_);
        }
        return std::unexpected(std::string("the clipboard manager did not answer in time"));
    }

    void publish_owned() {
        {
            std::lock_guard lock(mutex_);
            owned_ = std::ranges::any_of(selections_, &Owned::held);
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

    Owned* owned_selection(xcb_atom_t atom) {
        for (auto selection : TERMINAL_SELECTIONS) {
            if (selection_atom(atoms_, selection) == atom) return &selections_[index_of(selection)];
        }
        return nullptr;
    }

    void handle(const xcb_generic_event_t* event) {
        switch (event_type(event)) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
                Owned* owned = owned_selection(clear->selection);
                if (clear->owner == window_ && owned != nullptr) {
                    *owned = Owned{};
                    publish_owned();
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

    void answer(const xcb_selection_request_event_t& request) {
        // Obsolete clients leave the property out and mean the target.
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        const Owned* owned = owned_selection(request.selection);
        bool served = false;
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
        notify.event.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
        xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
    }

    bool serve_target(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, const Owned& owned) {
        if (target == atoms_.targets) {
            std::vector<xcb_atom_t> targets{atoms_.targets, atoms_.timestamp, atoms_.multiple};
            for (const auto& form : owned.content) targets.push_back(form.target);
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(targets.size()), targets.data());
            return true;
        }
        if (target == atoms_.timestamp) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned.time);
            return true;
        }
        auto form = std::ranges::find(owned.content, target, &Form::target);
        if (form == owned.content.end()) return false;
        send_form(requestor, property, *form);
        return true;
    }

    // Several targets in one request: the requestor's property lists (target,
    // property) pairs; a pair that cannot be served gets None as its property.
    bool serve_multiple(xcb_window_t requestor, xcb_atom_t property, const Owned& owned) {
        auto list = read_property(conn_, requestor, property, MAX_MULTIPLE_BYTES, Removal::Keep);
        if (!list) return false;
        std::vector<xcb_atom_t> pairs = atoms_of(*list);
        if (pairs.empty()) return false;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const bool nested = pairs[i] == atoms_.multiple || pairs[i + 1] == XCB_ATOM_NONE;
            if (nested || !serve_target(requestor, pairs[i + 1], pairs[i], owned)) pairs[i + 1] = XCB_ATOM_NONE;
        }
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.atom_pair, 32,
                            static_cast<std::uint32_t>(pairs.size()), pairs.data());
        return true;
    }

    static std::uint32_t units(std::size_t length, std::uint8_t format) {
        return static_cast<std::uint32_t>(length / std::max<std::size_t>(format / 8, 1));
    }

    void send_form(xcb_window_t requestor, xcb_atom_t property, const Form& form) {
        if (form.bytes.size() <= chunk_bytes_) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, form.type, form.format,
                                units(form.bytes.size(), form.format), form.bytes.data());
            count_fetch();
            return;
        }
        // The requestor deletes the INCR property to ask for each next piece.
        std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &events);
        auto size = static_cast<std::uint32_t>(form.bytes.size());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        transfers_.push_back({requestor, property, form.type, form.format, form.bytes, 0, Clock::now() + TRANSFER_TIMEOUT});
    }

    void continue_transfer(xcb_window_t window, xcb_atom_t property) {
        auto found = std::ranges::find_if(transfers_, [&](const Transfer& t) {
            return t.requestor == window && t.property == property;
        });
        if (found == transfers_.end()) return;
        // chunk_bytes_ is a multiple of 4, so pieces never split a unit.
        std::size_t length = std::min(chunk_bytes_, found->data.size() - found->sent);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, property, found->type, found->format,
                            units(length, found->format), found->data.data() + found->sent);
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
    std::deque<std::shared_ptr<OwnerRequest>> requests_;  // under mutex_
    std::uint64_t fetches_ = 0;                          // under mutex_
    bool owned_ = false;                                 // under mutex_: some selection is ours

    // Touched by the owner thread only.
    xcb_connection_t* conn_ = nullptr;
    Atoms atoms_{};
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::size_t chunk_bytes_ = MAX_CHUNK_BYTES;
    std::array<Owned, 2> selections_{};  // by index_of
    std::vector<Transfer> transfers_;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<X11Clipboard>(); }

}  // namespace sorvantel::platform::x11
