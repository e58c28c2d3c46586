/*
 * Builds the JSON objects the settings page is given for one history entry and for the statistics,
 * using the same key names as the history line.
 */
#include "history/history_json.hpp"

#include <cmath>

#include "base/utf8.hpp"

namespace sorvantel {

nlohmann::json entry_to_json(const Entry& entry) {
    // JSON has no infinity or NaN, so a non-finite length stays null.
    nlohmann::json audio_secs = nullptr;
    if (std::isfinite(entry.audio_secs)) audio_secs = static_cast<double>(entry.audio_secs);
    return {
        {"ts", entry.ts},
        {"app", to_valid_utf8(entry.app)},
        {"text", to_valid_utf8(entry.text)},
        {"audio_secs", audio_secs},
        {"latency_ms", entry.latency_ms},
    };
}

nlohmann::json stats_to_json(const Stats& stats) {
    return {
        {"dictations", stats.dictations},
        {"words", stats.words},
        {"avg_latency_ms", stats.avg_latency_ms},
        {"words_per_minute", stats.words_per_minute},
    };
}

}  // namespace sorvantel
