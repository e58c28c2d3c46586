/*
 * A queue of owner jobs passed from caller threads to one owner thread, with every shared field
 * guarded by one mutex. A caller pushes a shared request, writes to an eventfd and waits on the
 * request's future. The owner thread polls that descriptor, drains it, takes requests, and must
 * commit each one before it touches a selection. The request's stage decides whether a caller that
 * times out can still withdraw. A condition variable carries fetch counts and the owned flag back
 * to callers waiting in wait_for_fetch.
 */
#include "platform/linux/x11/owner_requests.hpp"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

namespace sorvantel::platform::x11 {

// The eventfd is non-blocking, so drain_wake never stalls the owner thread when nothing was
// written. When eventfd fails the descriptor is negative, and usable() reports that.
OwnerRequests::OwnerRequests() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

std::expected<void, std::string> OwnerRequests::submit(OwnerJob job, std::chrono::milliseconds limit) {
    // The request is shared because both the queue and this caller hold it, and the owner thread
    // may still be working on it when the caller stops waiting.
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
        // Queued or Taken means the owner has not started setting selections. Marking the request
        // Abandoned makes commit refuse it, and erase drops it if it is still queued. Committed
        // means ownership is being set now, so the caller waits for that answer instead.
        if (request->stage != Stage::Committed) {
            request->stage = Stage::Abandoned;
            std::erase(requests_, request);
            return std::unexpected(std::string("the clipboard did not answer in time"));
        }
    }
    // The selections are being taken right now: only that round trip is left.
    return done.get();
}

std::uint64_t OwnerRequests::fetch_count() {
    std::lock_guard lock(mutex_);
    return fetches_;
}

void OwnerRequests::wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) {
    // Nobody can fetch from us once other applications own the selections.
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The caller passes a value it read from
    // fetch_count earlier: with count 3, the wait ends once a fourth fetch is counted.
    fetched_.wait_for(lock, limit, [&] { return fetches_ > count || !owned_; });
}

void OwnerRequests::wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void OwnerRequests::drain_wake() {
    std::uint64_t drained = 0;
    (void)!::read(wake_.get(), &drained, sizeof drained);
}

std::shared_ptr<OwnerRequest> OwnerRequests::take() {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) return nullptr;
    auto request = std::move(requests_.front());
    requests_.pop_front();
    // A request that is Taken but not yet Committed can still be abandoned by its caller.
    request->stage = Stage::Taken;
    return request;
}

bool OwnerRequests::commit(OwnerRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.stage == Stage::Abandoned) return false;
    request.stage = Stage::Committed;
    return true;
}

void OwnerRequests::fail_all(const std::string& reason) {
    std::lock_guard lock(mutex_);
    // Every caller still queued gets `reason` at once instead of waiting out its limit.
    for (auto& request : requests_) request->done.set_value(std::unexpected(reason));
    requests_.clear();
}

void OwnerRequests::count_fetch() {
    {
        std::lock_guard lock(mutex_);
        ++fetches_;
    }
    // Waiters are notified after the lock is released, so they do not wake only to block on the
    // mutex.
    fetched_.notify_all();
}

void OwnerRequests::publish_owned(bool owned) {
    {
        std::lock_guard lock(mutex_);
        owned_ = owned;
    }
    fetched_.notify_all();
}

}  // namespace sorvantel::platform::x11
