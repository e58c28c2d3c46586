#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvantel {

// Lines kept in history.jsonl by each append.
inline constexpr std::size_t HISTORY_MAX_LINES = 500;
// Entries the settings page is given.
inline constexpr std::size_t RECENT_HISTORY_COUNT = 20;

// One dictation as recorded in the history.
struct Entry {
    std::uint64_t ts = 0;  // Unix seconds
    std::string app;       // written empty
    std::string text;      // exactly as pasted
    float audio_secs = 0;  // length of the utterance
    std::uint32_t latency_ms = 0;  // start of transcription to just before pasting

    bool operator==(const Entry&) const = default;
};

// Statistics over the whole history.
struct Stats {
    std::uint64_t dictations = 0;
    std::uint64_t words = 0;
    std::uint32_t avg_latency_ms = 0;
    std::uint32_t words_per_minute = 0;

    bool operator==(const Stats&) const = default;
};

}  // namespace sorvantel
