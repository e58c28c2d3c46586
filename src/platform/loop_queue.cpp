/*
 * Every method takes the mutex, which guards all members. Events are kept in posting order, and
 * wake_pending_ allows at most one outstanding wake-up request: woken clears it, and post or
 * wake_if_queued set it again. Nothing wakes the loop before begin_waking, so earlier events wait
 * until then.
 */
#include "platform/loop_queue.hpp"

#include <utility>

namespace sorvantel::platform {

LoopQueue::LoopQueue(WakeFn wake) : wake_(std::move(wake)) {}

bool LoopQueue::post(std::any event) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    events_.push_back(std::move(event));
    // Before begin_waking, or while a wake-up is pending, the event simply waits in the queue.
    if (!waking_ || wake_pending_) return true;
    if (!wake_()) {
        // A failed wake-up drops only the event this call just added.
        events_.pop_back();
        return false;
    }
    wake_pending_ = true;
    return true;
}

void LoopQueue::begin_waking() {
    std::lock_guard lock(mutex_);
    waking_ = true;
    wake_if_queued_locked();
}

void LoopQueue::woken() {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
}

std::optional<std::any> LoopQueue::take() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    std::any event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void LoopQueue::wake_if_queued() {
    std::lock_guard lock(mutex_);
    wake_if_queued_locked();
}

void LoopQueue::wake_if_queued_locked() {
    if (!open_ || !waking_ || wake_pending_ || events_.empty()) return;
    // A failed wake-up leaves wake_pending_ false, so a later post or wake_if_queued tries again.
    wake_pending_ = wake_();
}

void LoopQueue::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    events_.clear();
    // The wake-up may reach into the loop, which is about to go.
    wake_ = nullptr;
}

Proxy queue_proxy(std::shared_ptr<LoopQueue> queue) {
    return Proxy([queue = std::move(queue)](std::any event) { return queue->post(std::move(event)); });
}

}  // namespace sorvantel::platform
