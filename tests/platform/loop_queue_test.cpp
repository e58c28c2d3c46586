/*
 * Tests LoopQueue, which stores events posted for an event loop and asks for a wake-up through the
 * callback it was built with. Before begin_waking, posts only store. After it, one wake-up is
 * asked for, and later posts ride on it until woken() marks it taken; take() then yields events in
 * posting order until none are left. wake_if_queued asks again if events remain after woken().
 * close() drops waiting events and stops wake-ups, and proxies made by queue_proxy then refuse
 * posts.
 */
#include "platform/loop_queue.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.hpp"

namespace sorvantel::platform {
namespace {

// A queue whose wake-ups are counted, and refused while `refuse` is set.
struct CountedQueue {
    std::atomic<int> wakes = 0;
    std::atomic<bool> refuse = false;
    // The callback's result tells the queue whether the wake-up was asked for; returning false
    // makes post fail.
    std::shared_ptr<LoopQueue> queue = std::make_shared<LoopQueue>([this] {
        if (refuse) return false;
        ++wakes;
        return true;
    });
};

std::vector<int> take_all(LoopQueue& queue) {
    std::vector<int> taken;
    while (auto event = queue.take()) taken.push_back(std::any_cast<int>(*event));
    return taken;
}

TEST(LoopQueue, EventsWaitUntilWakingBeginsAndEachWakeUpServesAllThatArriveBeforeItIsTaken) {
    CountedQueue counted;
    LoopQueue& queue = *counted.queue;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.post(i));
    EXPECT_EQ(counted.wakes, 0) << "the loop does not run yet";

    // Three events already wait, so beginning to wake asks for exactly one wake-up.
    queue.begin_waking();
    EXPECT_EQ(counted.wakes, 1);
    EXPECT_TRUE(queue.post(3));
    EXPECT_EQ(counted.wakes, 1) << "a wake-up is on its way";

    queue.woken();
    EXPECT_TRUE(queue.post(4));
    EXPECT_EQ(counted.wakes, 2);
    EXPECT_EQ(take_all(queue), (std::vector<int>{0, 1, 2, 3, 4}));

    queue.woken();
    queue.wake_if_queued();
    EXPECT_EQ(counted.wakes, 2) << "nothing waits";
    // Posting 5 asks for wake-up three, because the previous one was marked taken. After woken(),
    // 5 is still queued, so wake_if_queued asks for a fourth.
    EXPECT_TRUE(queue.post(5));
    queue.woken();
    queue.wake_if_queued();
    EXPECT_EQ(counted.wakes, 4) << "an event left behind by a busy loop asks again";
}

TEST(LoopQueue, AWakeUpThatCannotBeAskedForRefusesItsEvent) {
    CountedQueue counted;
    LoopQueue& queue = *counted.queue;
    queue.begin_waking();
    counted.refuse = true;
    // A post whose wake-up is refused is not kept: only 2 comes out, and the refused ask is not
    // counted.
    EXPECT_FALSE(queue.post(1));
    counted.refuse = false;
    EXPECT_TRUE(queue.post(2));
    EXPECT_EQ(counted.wakes, 1);
    EXPECT_EQ(take_all(queue), std::vector<int>{2});
}

TEST(LoopQueue, AClosedQueueDropsWhatWaitsAndRefusesItsProxies) {
    CountedQueue counted;
    const Proxy proxy = queue_proxy(counted.queue);
    EXPECT_TRUE(proxy.post(1));
    counted.queue->close();
    EXPECT_FALSE(proxy.post(2));
    // Even beginning to wake after close asks for nothing, and event 1, posted before close, is
    // gone.
    counted.queue->begin_waking();
    EXPECT_EQ(counted.wakes, 0);
    EXPECT_FALSE(counted.queue->take().has_value());
}

// The loop's thread takes events only when woken, as a backend does, while
// four threads post: every event comes, once, each thread's in its order.
TEST(LoopQueue, PostsFromManyThreadsAllArriveThroughWakeUpsInEachThreadsOrder) {
    constexpr int THREADS = 4, PER_THREAD = 3000;
    CountedQueue counted;
    LoopQueue& queue = *counted.queue;
    queue.begin_waking();
    std::vector<std::jthread> posters;
    for (int t = 0; t < THREADS; ++t)
        posters.emplace_back([&queue, t] {
            for (int i = 0; i < PER_THREAD; ++i) queue.post(t * PER_THREAD + i);
        });

    std::vector<int> taken;
    int served = 0;
    const bool all_came = testing::eventually(
        [&] {
            // Serving only when a new wake-up was counted imitates a backend. Calling woken()
            // before taking lets posts that arrive during the take ask for another wake-up.
            if (counted.wakes > served) {
                served = counted.wakes;
                queue.woken();
                for (const int value : take_all(queue)) taken.push_back(value);
            }
            return taken.size() == std::size_t{THREADS * PER_THREAD};
        },
        std::chrono::seconds(30), std::chrono::milliseconds(1));
    // Clearing the vector joins every poster before the results are checked.
    posters.clear();
    EXPECT_TRUE(all_came) << taken.size() << " events came";
    std::vector<int> next(THREADS, 0);
    for (const int value : taken) {
        // A value encodes its thread and its index: with 3000 per thread, 6005 is thread 2's index
        // 5. Each thread's indices must arrive as 0, 1, 2, … in turn.
        const int thread = value / PER_THREAD;
        ASSERT_EQ(value % PER_THREAD, next[thread]++) << "thread " << thread;
    }
}

}  // namespace
}  // namespace sorvantel::platform
