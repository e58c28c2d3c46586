/*
 * Keeps recent failure messages in a mutex-guarded queue: record appends and drops the oldest
 * beyond RECENT_EVENTS_MAX, and snapshot copies them out, oldest first.
 */
#include "diagnostics/recent_events.hpp"

namespace sorvantel {

void RecentEvents::record(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    while (messages_.size() > RECENT_EVENTS_MAX) messages_.pop_front();
}

std::vector<std::string> RecentEvents::snapshot() const {
    std::lock_guard lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

RecentEvents& recent_events() {
    static RecentEvents events;
    return events;
}

void record_event(std::string message) { recent_events().record(std::move(message)); }

}  // namespace sorvantel
