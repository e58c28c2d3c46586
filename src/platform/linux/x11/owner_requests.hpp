#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_descriptor.hpp"
#include "platform/linux/x11/selection.hpp"

namespace sorvantel::platform::x11 {

// The jobs of the thread that owns the selections.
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
    Stage stage = Stage::Queued;  // under the queue's mutex
    std::promise<std::expected<void, std::string>> done;
};

// What passes between the callers and the owner thread: the jobs one way
// (with an event descriptor that wakes the owner thread's poll), and back
// whether some selection is ours and how often others fetched from it.
class OwnerRequests {
public:
    OwnerRequests();

    // For the callers: queues `job` and waits at most `limit` for its answer.
    std::expected<void, std::string> submit(OwnerJob job, std::chrono::milliseconds limit);
    std::uint64_t fetch_count();
    void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit);

    // For the owner thread.
    bool usable() const { return wake_.get() >= 0; }
    int wake_descriptor() const { return wake_.get(); }
    void wake();
    void drain_wake();
    // The oldest queued request, marked as taken; null when none is queued.
    std::shared_ptr<OwnerRequest> take();
    // False when the caller has given up on the request.
    bool commit(OwnerRequest& request);
    void fail_all(const std::string& reason);
    void count_fetch();
    void publish_owned(bool owned);

private:
    FileDescriptor wake_;
    std::mutex mutex_;
    std::condition_variable fetched_;
    std::deque<std::shared_ptr<OwnerRequest>> requests_;  // under mutex_
    std::uint64_t fetches_ = 0;                          // under mutex_
    bool owned_ = false;                                 // under mutex_: some selection is ours
};

}  // namespace sorvantel::platform::x11
