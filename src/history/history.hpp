#pragma once

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "history/entry.hpp"

namespace sorvantel {

// Every function below reads or writes history.jsonl in the data folder
// afresh, and all of them take one process-wide lock, so a history cleared
// on one thread never comes back with an append running on another.

// Adds the entry as the newest line, keeping at most HISTORY_MAX_LINES lines
// (unreadable lines included), and replaces the file atomically. A file that
// exists but cannot be read as UTF-8 text is first moved aside as
// history.jsonl.unreadable (or the next free history.jsonl.unreadable.N) and
// the entry starts a new history; the result is then where the old file went.
// Failures are ignored; while the old file cannot be moved, nothing is written.
std::optional<std::filesystem::path> append_history(const Entry& entry);

// At most `count` readable entries, newest first; empty when the file is
// missing or unreadable.
std::vector<Entry> recent_history(std::size_t count);

// Statistics over every readable entry; all zeros when there are none.
Stats history_stats();

// What recent_history(count) and history_stats() give, from one read of the file.
struct HistorySnapshot {
    std::vector<Entry> recent;
    Stats stats;
};
HistorySnapshot history_snapshot(std::size_t count);

// Removes the file; failures (a missing file included) are ignored.
void delete_history();

// A system-clock reading in whole Unix seconds, 0 before 1970: the `ts` of a new entry.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

}  // namespace sorvantel
