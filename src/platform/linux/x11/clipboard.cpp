/*
 * The caller's thread reads selections for save itself. set_text, restore and hand_over become
 * jobs queued on OwnerRequests. An owner thread, started by the first job, runs them through a
 * SelectionOwner between answering other clients' requests. The thread ends when the object is
 * destroyed or its display connection breaks, and the next job then starts a fresh thread on a
 * fresh connection.
 */
#include "platform/linux/x11/clipboard.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <thread>

#include <poll.h>

#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/owner_requests.hpp"
#include "platform/linux/x11/selection.hpp"
#include "platform/linux/x11/selection_owner.hpp"
#include "platform/linux/x11/selection_reader.hpp"

namespace sorvantel::platform::x11 {
namespace {

using namespace std::chrono_literals;

// How long set_text and restore wait for the owner thread to take the selections.
constexpr auto OWNER_ANSWER_TIMEOUT = 2s;
// How often the owner thread looks for stalled transfers while one is going.
constexpr int TRANSFER_CHECK_MS = 1000;

constexpr std::array<Selection, 1> APPLICATION_SELECTIONS{Selection::Clipboard};
constexpr std::array<Selection, 2> TERMINAL_SELECTIONS{Selection::Clipboard, Selection::Primary};

std::span<const Selection> selections_for(PasteTarget target) {
    if (target == PasteTarget::Terminal) return TERMINAL_SELECTIONS;
    return APPLICATION_SELECTIONS;
}

class SavedSelections : public SavedClipboard {
public:
    explicit SavedSelections(std::vector<std::pair<Selection, Content>> contents) : contents(std::move(contents)) {}
    std::vector<std::pair<Selection, Content>> contents;
};

class X11Clipboard : public Clipboard {
public:
    ~X11Clipboard() override {
        // stop_ is set before the wake so that the thread, woken from poll, leaves its loop, fails
        // pending jobs and releases the selections before join returns.
        stop_ = true;
        requests_.wake();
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
        // Only what save returned here is accepted; its contents are moved out, so the saved
        // object is empty afterwards.
        if (selections == nullptr) return std::unexpected(std::string("the saved clipboard is not the X clipboard's"));
        return submit(TakeContents{std::move(selections->contents)}, OWNER_ANSWER_TIMEOUT);
    }

    PasteKeys paste_keys(PasteTarget target) const override {
        return target == PasteTarget::Terminal ? PasteKeys::ShiftInsert : PasteKeys::CtrlV;
    }

    std::uint64_t fetch_count() override { return requests_.fetch_count(); }

    void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) override {
        requests_.wait_for_fetch(count, limit);
    }

    // With no thread running nothing is held, so nothing is handed over; otherwise the wait allows
    // the handover's own limit plus the usual answer time, and the result is dropped.
    void hand_over(std::chrono::milliseconds limit) override {
        {
            std::lock_guard lock(start_mutex_);
            if (!thread_running_) return;  // nothing was ever served
        }
        (void)submit(HandOver{limit}, limit + OWNER_ANSWER_TIMEOUT);
    }

private:
    std::expected<void, std::string> submit(OwnerJob job, std::chrono::milliseconds limit) {
        // If the thread cannot be started the job is never queued, so no caller waits on a thread
        // that does not exist.
        if (auto started = ensure_owner_thread(); !started) return started;
        return requests_.submit(std::move(job), limit);
    }

    std::expected<void, std::string> ensure_owner_thread() {
        std::lock_guard start_lock(start_mutex_);
        if (thread_running_) return {};
        // A thread that ended on a broken connection is joined before a new one replaces it, since
        // assigning to a joinable std::thread terminates the program.
        if (thread_.joinable()) thread_.join();
        if (!requests_.usable()) return std::unexpected(std::string("cannot create an event descriptor"));
        auto connection = connect_to_display();
        if (!connection) return std::unexpected(connection.error());
        thread_running_ = true;
        thread_ = std::thread([this, c = std::move(*connection)]() mutable { serve(std::move(c)); });
        return {};
    }

    // The owner thread: answers the callers' jobs and the other applications'
    // requests until the program ends or the display goes.
    void serve(Connection connection) {
        xcb_connection_t* conn = connection.get();
        SelectionOwner owner(connection, requests_);
        xcb_flush(conn);

        bool transferring = false;
        while (!stop_ && !connection.broken()) {
            while (auto request = requests_.take()) request->done.set_value(owner.run(*request));
            while (auto* raw = xcb_poll_for_event(conn)) owner.handle(Reply<xcb_generic_event_t>(raw).get());
            // While a transfer is going, poll wakes each second to expire stalled ones; otherwise
            // it sleeps until the display or a job wakes it.
            transferring = owner.expire_transfers();
            xcb_flush(conn);
            std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(conn), POLLIN, 0}, {requests_.wake_descriptor(), POLLIN, 0}}};
            ::poll(fds.data(), fds.size(), transferring ? TRANSFER_CHECK_MS : -1);
            // Drained before the next pass takes jobs, so a job queued after poll returned is
            // still taken.
            requests_.drain_wake();
        }
        // Reached on stop or a broken display: waiting callers fail at once, and thread_running_
        // is cleared last so the next job starts a new thread.
        requests_.fail_all("the clipboard's connection to the X display was lost");
        owner.release_all();
        std::lock_guard start_lock(start_mutex_);
        thread_running_ = false;
    }

    OwnerRequests requests_;
    std::atomic<bool> stop_{false};
    std::mutex start_mutex_;
    bool thread_running_ = false;  // under start_mutex_
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<X11Clipboard>(); }

}  // namespace sorvantel::platform::x11
