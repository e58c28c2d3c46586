/*
 * Writes and reads the lines of the history file and derives statistics from its entries.
 * entry_to_line builds the JSON text by hand in a fixed key order. parse_history_line goes through
 * parse_strict_json with FIELD_NAMES, which counts how often each name appears, then fills an
 * Entry through set_field by field index. read_history_entries splits the text with
 * split_history_lines and skips every line that does not parse. compute_stats totals words,
 * latency and audio seconds over the entries.
 */
#include "history/history_line.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_string.hpp"
#include "base/saturating_cast.hpp"
#include "base/strict_json.hpp"
#include "base/unicode_text.hpp"

namespace sorvantel {
namespace {

using json = nlohmann::json;

// Indexes 0 to 4 are both the set_field cases and the positions in the array form, so this order
// must not change.
constexpr std::size_t FIELD_COUNT = 5;
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {"ts", "app", "text", "audio_secs", "latency_ms"};

// Doubles at or past FLT_MAX plus half a unit in its last place round to
// infinity; casting them directly would be undefined.
constexpr double FLOAT_OVERFLOW = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

constexpr float SECONDS_PER_MINUTE = 60.0f;
// Total audio of one second or less leaves words_per_minute at zero rather than dividing by a tiny
// length.
constexpr float MIN_AUDIO_FOR_RATE = 1.0f;

// std::to_chars without a precision gives the shortest digits that read back as the same float:
// 1.1f writes "1.1", 2.0f writes "2" and then gets ".0" added, and 1e20f keeps "1e+20".
void append_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    out += digits;
    // A whole number still reads as a float: "2.0", not "2".
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

float to_float(double value) {
    // Example: 1e300 gives +infinity and -1e300 gives -infinity, instead of an undefined cast.
    if (std::fabs(value) >= FLOAT_OVERFLOW) return std::copysign(std::numeric_limits<float>::infinity(), value);
    return static_cast<float>(value);
}

// max is the upper bound for each field: the full uint64 range for ts, and the uint32 range for
// latency_ms.
std::expected<std::uint64_t, std::string> read_unsigned(const json& value, std::uint64_t max) {
    if (auto number = read_json_unsigned(value, max)) return *number;
    return std::unexpected("not an unsigned integer in range");
}

// Each value's JSON type is checked before get, so a wrong type becomes an error message instead
// of an exception.
std::expected<void, std::string> set_field(Entry& entry, std::size_t index, const json& value) {
    switch (index) {
        case 0: {
            auto ts = read_unsigned(value, std::numeric_limits<std::uint64_t>::max());
            if (!ts) return std::unexpected(ts.error());
            entry.ts = *ts;
            return {};
        }
        case 1:
        case 2:
            if (!value.is_string()) return std::unexpected("not a string");
            (index == 1 ? entry.app : entry.text) = value.get<std::string>();
            return {};
        case 3:
            if (!value.is_number() || !std::isfinite(value.get<double>())) return std::unexpected("not a number");
            // A finite double beyond float range becomes infinity through to_float.
            entry.audio_secs = to_float(value.get<double>());
            return {};
        case 4: {
            auto latency = read_unsigned(value, std::numeric_limits<std::uint32_t>::max());
            if (!latency) return std::unexpected(latency.error());
            // This cast cannot narrow, because read_unsigned already capped the value at the
            // uint32 maximum.
            entry.latency_ms = static_cast<std::uint32_t>(*latency);
            return {};
        }
    }
    // Reached only for an index past the five fields.
    return std::unexpected("no such field");
}

}  // namespace

// Example: ts 5, empty app, text hi, 1.5 seconds and 300 ms give
// {"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":300}.
std::string entry_to_line(const Entry& entry) {
    std::string line = "{\"ts\":";
    line += std::to_string(entry.ts);
    line += ",\"app\":";
    append_json_string(line, entry.app);
    line += ",\"text\":";
    append_json_string(line, entry.text);
    line += ",\"audio_secs\":";
    append_float(line, entry.audio_secs);
    line += ",\"latency_ms\":";
    line += std::to_string(entry.latency_ms);
    line += '}';
    return line;
}

std::expected<Entry, std::string> parse_history_line(std::string_view line) {
    auto parsed = parse_strict_json(line, FIELD_NAMES);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const json& root = parsed->root;
    // member_counts is indexed like FIELD_NAMES, so seen[i] is how often the i-th name appeared.
    const std::vector<int>& seen = parsed->member_counts;

    Entry entry;
    if (root.is_object()) {
        for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
            // Every field must appear exactly once; a repeated key is refused rather than having
            // one of its values picked.
            if (seen[i] != 1) return std::unexpected(seen[i] == 0 ? "missing field" : "duplicate field");
            if (auto set = set_field(entry, i, root.at(FIELD_NAMES[i])); !set) return std::unexpected(set.error());
        }
        return entry;
    }
    // The array form needs exactly five elements in FIELD_NAMES order; any other length, or a
    // scalar root, is not an entry.
    if (root.is_array() && root.size() == FIELD_COUNT) {
        for (std::size_t i = 0; i < FIELD_COUNT; ++i)
            if (auto set = set_field(entry, i, root[i]); !set) return std::unexpected(set.error());
        return entry;
    }
    return std::unexpected("not an entry");
}

// Example: "a\r\nb\n\nc" gives "a", "b", "" and "c"; "a\n" gives only "a"; an empty text gives no
// lines.
std::vector<std::string_view> split_history_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // A "\r" is dropped only before a feed; a last line with no feed keeps its "\r".
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// Lines that fail to parse, empty ones included, are skipped silently, so one bad line costs only
// itself.
std::vector<Entry> read_history_entries(std::string_view text) {
    std::vector<Entry> entries;
    for (std::string_view line : split_history_lines(text))
        if (auto entry = parse_history_line(line)) entries.push_back(std::move(*entry));
    return entries;
}

Stats compute_stats(const std::vector<Entry>& entries) {
    Stats stats;
    if (entries.empty()) return stats;
    stats.dictations = entries.size();
    std::uint64_t latency_sum = 0;
    float total_audio = 0.0f;
    for (const Entry& entry : entries) {
        stats.words += text::count_words(entry.text);
        latency_sum += entry.latency_ms;
        total_audio += entry.audio_secs;
    }
    // Integer division rounds the mean down: latencies of 100, 101 and 101 ms sum to 302, which
    // averages to 100.
    stats.avg_latency_ms = static_cast<std::uint32_t>(latency_sum / stats.dictations);
    if (total_audio > MIN_AUDIO_FOR_RATE)
        stats.words_per_minute = saturating_cast<std::uint32_t>(static_cast<float>(stats.words) / (total_audio / SECONDS_PER_MINUTE));
    return stats;
}

}  // namespace sorvantel
