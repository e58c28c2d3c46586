#include "history/history.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "history/history_line.hpp"
#include "base/move_aside.hpp"
#include "settings/settings.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view HISTORY_FILE = "history.jsonl";

std::mutex& history_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The file's text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_history_text(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// Every readable entry in file order, oldest first; empty when the file is
// missing or unreadable.
std::vector<Entry> read_all_entries() {
    std::lock_guard lock(history_mutex());
    auto text = read_history_text(data_dir() / HISTORY_FILE);
    if (!text) return {};
    return read_history_entries(*text);
}

// The last `count` of `entries`, newest first.
std::vector<Entry> newest_first(std::vector<Entry> entries, std::size_t count) {
    std::reverse(entries.begin(), entries.end());
    if (entries.size() > count) entries.resize(count);
    return entries;
}

bool exists_in_any_form(const fs::path& path) {
    // An error other than "not found" counts as there: better to keep an append
    // back than to overwrite a file we could not look at.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> append_history(const Entry& entry) {
    std::lock_guard lock(history_mutex());
    create_data_dir();
    const fs::path path = data_dir() / HISTORY_FILE;

    std::string old_text;
    std::optional<fs::path> moved_aside;
    if (auto text = read_history_text(path)) {
        old_text = std::move(*text);
    } else if (exists_in_any_form(path)) {
        // One bad byte must neither stop the history for good nor cost the
        // old entries: they are kept aside and a new history starts.
        auto kept = move_aside(path, UNREADABLE_SUFFIX);
        if (kept) moved_aside = std::move(*kept);
        else if (kept.error() != std::errc::no_such_file_or_directory) return std::nullopt;
    }

    std::vector<std::string_view> lines = split_history_lines(old_text);
    const std::string new_line = entry_to_line(entry);
    lines.push_back(new_line);
    const std::size_t drop = lines.size() > HISTORY_MAX_LINES ? lines.size() - HISTORY_MAX_LINES : 0;

    std::string out;
    out.reserve(old_text.size() + new_line.size() + 1);
    for (std::size_t i = drop; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    (void)replace_file_atomically(path, out, PRIVATE_FILE_MODE);
    return moved_aside;
}

std::vector<Entry> recent_history(std::size_t count) { return newest_first(read_all_entries(), count); }

Stats history_stats() { return compute_stats(read_all_entries()); }

HistorySnapshot history_snapshot(std::size_t count) {
    std::vector<Entry> entries = read_all_entries();
    const Stats stats = compute_stats(entries);
    return HistorySnapshot{.recent = newest_first(std::move(entries), count), .stats = stats};
}

void delete_history() {
    std::lock_guard lock(history_mutex());
    std::error_code ignored;
    fs::remove(data_dir() / HISTORY_FILE, ignored);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace sorvantel
