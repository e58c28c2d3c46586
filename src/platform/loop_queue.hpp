#pragma once

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/event_loop.hpp"

namespace sorvantel::platform {

// The events that proxies post from any thread to an event loop's thread,
// kept in posting order until that thread takes them. Each backend gives only
// the wake-up of its thread; one wake-up at most is asked for at a time, so
// however many events are posted the system's own queue never fills up.
class LoopQueue {
public:
    // Asks the loop's thread to take the events; false when it cannot. Called
    // with the queue's lock held, never once the queue is closed.
    using WakeFn = std::function<bool()>;

    explicit LoopQueue(WakeFn wake);

    // From any thread: queues the event and, once waking has begun, wakes the
    // loop's thread unless a wake-up is already on its way. False once the
    // queue is closed, or when the wake-up cannot be asked for (the event is
    // then dropped).
    bool post(std::any event);

    // The rest is for the loop's thread.

    // Posts wake the thread from now on; events that wait wake it at once.
    void begin_waking();
    // The wake-up has arrived: the next post asks for another.
    void woken();
    // The oldest event; none when the queue is empty or closed.
    std::optional<std::any> take();
    // Asks for a wake-up for events that wait without one, as when the
    // thread was too busy to take them when its wake-up came.
    void wake_if_queued();
    // Refuses further posts and drops the events still queued.
    void close();

private:
    void wake_if_queued_locked();

    std::mutex mutex_;
    std::deque<std::any> events_;
    WakeFn wake_;
    bool open_ = true;
    bool waking_ = false;
    bool wake_pending_ = false;
};

// Posts to the queue; it keeps the queue alive, not the loop.
Proxy queue_proxy(std::shared_ptr<LoopQueue> queue);

}  // namespace sorvantel::platform
