#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sorvantel {

// The newest failure messages, oldest first, kept only in memory for the bug report.
class RecentEvents {
public:
    static constexpr std::size_t RECENT_EVENTS_MAX = 25;

    void record(std::string message);
    std::vector<std::string> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> messages_;
};

// The process-wide list the worker and the hotkey thread append to.
RecentEvents& recent_events();

// Appends a failure message to the process-wide list. Any thread.
void record_event(std::string message);

}  // namespace sorvantel
