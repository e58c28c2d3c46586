#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "history/entry.hpp"

namespace sorvantel {

// The entry as one compact JSON line without its line feed: keys "ts",
// "app", "text", "audio_secs", "latency_ms" in that order, "audio_secs" as
// the shortest decimal that reads back as the same float (null when not
// finite).
std::string entry_to_line(const Entry& entry);

// One line of the file as an entry: an object with the five keys (any
// order, each once, others ignored) or an array of the five values.
std::expected<Entry, std::string> parse_history_line(std::string_view line);

// The lines of the file's text: split at "\n", a "\r" right before it
// dropped; a final "\n" ends the last line, other empty lines are kept.
std::vector<std::string_view> split_history_lines(std::string_view text);

// The readable entries of the file's text, in file order.
std::vector<Entry> read_history_entries(std::string_view text);

// The statistics over `entries`.
Stats compute_stats(const std::vector<Entry>& entries);

}  // namespace sorvantel
