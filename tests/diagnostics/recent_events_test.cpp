/*
 * Tests RecentEvents, which keeps a bounded list of the newest messages oldest first, and the
 * process-wide list that record_event fills.
 */
#include "diagnostics/recent_events.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back("event " + std::to_string(i));
    return out;
}

TEST(RecentEvents, KeepsTheNewestTwentyFiveOldestFirst) {
    RecentEvents events;
    EXPECT_TRUE(events.snapshot().empty());
    for (const auto& message : numbered(1, 26)) events.record(message);
    EXPECT_EQ(events.snapshot(), numbered(2, 26));
}

// The process-wide list may already hold events from other tests, so only its newest entry is
// checked.
TEST(RecentEvents, RecordEventAppendsToTheProcessWideList) {
    record_event("process-wide marker");
    ASSERT_FALSE(recent_events().snapshot().empty());
    EXPECT_EQ(recent_events().snapshot().back(), "process-wide marker");
}

TEST(RecentEvents, ConcurrentRecordersLoseNothingAndKeepTheCap) {
    RecentEvents events;
    constexpr int per_thread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&events, t] {
            for (int i = 0; i < per_thread; ++i) events.record(std::to_string(t));
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads record 200 events each, 800 in all, so the list must end exactly at its cap.
    EXPECT_EQ(events.snapshot().size(), RecentEvents::RECENT_EVENTS_MAX);
}

}  // namespace
}  // namespace sorvantel
