/*
 * Exercises the history file in a temporary data folder through its public calls. append_history
 * writes lines, recent_history and history_stats read them, history_snapshot does both in one
 * read, and delete_history removes the file. expect_snapshot_matches is run after each state under
 * test, to hold the snapshot equal to the two separate readers. Cases cover a missing file,
 * trimming to HISTORY_MAX_LINES, unreadable lines, an unreadable file moved aside, deletion, and
 * appends from several threads.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "history/history.hpp"
#include "history/history_line.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDataDir;
using testing::write_text;

Entry entry(std::uint64_t ts, std::string text) { return Entry{ts, "", std::move(text), 1.5f, 10}; }

class HistoryFile : public ::testing::Test {
protected:
    fs::path file() const { return data.data() / "history.jsonl"; }
    std::vector<std::string> texts(const std::vector<Entry>& entries) {
        std::vector<std::string> out;
        for (const Entry& e : entries) out.push_back(e.text);
        return out;
    }
    // One read gives what the two separate readers give.
    void expect_snapshot_matches(std::size_t count) {
        const HistorySnapshot snapshot = history_snapshot(count);
        EXPECT_EQ(snapshot.recent, recent_history(count));
        EXPECT_EQ(snapshot.stats, history_stats());
    }
    TempDataDir data;
};

TEST_F(HistoryFile, NoFileIsAnEmptyHistory) {
    EXPECT_TRUE(recent_history(RECENT_HISTORY_COUNT).empty());
    EXPECT_EQ(history_stats(), Stats{});
    expect_snapshot_matches(RECENT_HISTORY_COUNT);
    // Reading alone must not create the data folder. Only the append below does.
    EXPECT_FALSE(fs::exists(data.data()));
    append_history(entry(7, "first"));
    EXPECT_EQ(read_text(file()), R"({"ts":7,"app":"","text":"first","audio_secs":1.5,"latency_ms":10})" "\n");
}

TEST_F(HistoryFile, KeepsTheNewestFiveHundredLines) {
    std::string text;
    // Writes 600 lines with ts and text 0 to 599. After one more append the newest 500 are 101 to
    // 600, so the oldest 101 lines are dropped.
    for (int i = 0; i < 600; ++i) text += entry_to_line(entry(static_cast<std::uint64_t>(i), std::to_string(i))) + "\n";
    write_text(file(), text);
    append_history(entry(600, "600"));
    const std::string saved = read_text(file());
    const auto lines = split_history_lines(saved);
    ASSERT_EQ(lines.size(), HISTORY_MAX_LINES);
    EXPECT_EQ(parse_history_line(lines.front())->text, "101");
    EXPECT_EQ(parse_history_line(lines.back())->text, "600");
}

TEST_F(HistoryFile, UnreadableLinesAreSkippedByReadersAndKeptByAppends) {
    const std::string a = entry_to_line(entry(1, "A"));
    const std::string b = entry_to_line(entry(2, "B"));
    // A junk line, CRLF endings and an empty line. Readers skip the junk and the blank, so only A
    // and B count.
    write_text(file(), "not json\r\n" + a + "\r\n\r\n" + b + "\r\n");
    EXPECT_EQ(texts(recent_history(RECENT_HISTORY_COUNT)), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(history_stats().dictations, 2u);
    expect_snapshot_matches(RECENT_HISTORY_COUNT);

    append_history(entry(3, "C"));
    // The append writes LF endings but keeps the junk line and the empty line where they were.
    EXPECT_EQ(read_text(file()), "not json\n" + a + "\n\n" + b + "\n" + entry_to_line(entry(3, "C")) + "\n");
}

TEST_F(HistoryFile, RecentHistoryIsNewestFirst) {
    // All three entries share ts 1, so the newest-first order comes from file order, not from the
    // timestamp.
    for (const char* t : {"one", "two", "three"}) append_history(entry(1, t));
    EXPECT_TRUE(recent_history(0).empty());
    EXPECT_EQ(texts(recent_history(2)), (std::vector<std::string>{"three", "two"}));
    EXPECT_EQ(texts(recent_history(20)), (std::vector<std::string>{"three", "two", "one"}));
    // Each entry has one word, 1.5 s of audio and 10 ms latency. Three words over 4.5 s is 40
    // words per minute, and the mean latency stays 10.
    EXPECT_EQ(history_stats(), (Stats{3, 3, 10, 40}));
    for (const std::size_t count : {0u, 2u, 20u}) expect_snapshot_matches(count);
}

TEST_F(HistoryFile, UnreadableFileIsMovedAsideOnceAndANewHistoryStarted) {
    const fs::path kept = data.data() / "history.jsonl.unreadable";
    const fs::path kept_next = data.data() / "history.jsonl.unreadable.1";
    // The second line is ill-formed UTF-8, which makes the whole file unreadable. This differs
    // from a "not json" line, which is only skipped.
    const std::string broken = entry_to_line(entry(1, "A")) + "\n\xFF\xFE\n";
    write_text(file(), broken);
    EXPECT_TRUE(recent_history(RECENT_HISTORY_COUNT).empty());
    EXPECT_EQ(history_stats(), Stats{});
    expect_snapshot_matches(RECENT_HISTORY_COUNT);
    EXPECT_EQ(read_text(file()), broken);  // reading leaves it alone

    // append_history returns the path it moved the unreadable file to, and nothing when there was
    // nothing to move.
    EXPECT_EQ(append_history(entry(2, "B")), kept);
    EXPECT_EQ(append_history(entry(3, "C")), std::nullopt);
    EXPECT_EQ(read_text(kept), broken);
    EXPECT_EQ(texts(recent_history(RECENT_HISTORY_COUNT)), (std::vector<std::string>{"C", "B"}));

    // A later broken file is kept beside the first, which stays as it was.
    write_text(file(), "\xFF");
    // The first kept name is taken, so this one gets the ".1" suffix.
    EXPECT_EQ(append_history(entry(4, "D")), kept_next);
    EXPECT_EQ(read_text(kept), broken);
    EXPECT_EQ(read_text(kept_next), "\xFF");
    EXPECT_EQ(texts(recent_history(RECENT_HISTORY_COUNT)), (std::vector<std::string>{"D"}));
}

TEST_F(HistoryFile, DeleteRemovesTheFileOnly) {
    // Deleting with no file must not fail. The repeated delete below checks the same after a real
    // delete.
    delete_history();  // nothing there yet
    append_history(entry(1, "A"));
    delete_history();
    delete_history();
    EXPECT_FALSE(fs::exists(file()));
    // The folder stays; only history.jsonl is removed.
    EXPECT_TRUE(fs::is_directory(data.data()));
    EXPECT_TRUE(recent_history(RECENT_HISTORY_COUNT).empty());
}

TEST_F(HistoryFile, ConcurrentAppendsLoseNothing) {
    constexpr int THREADS = 4;
    constexpr int APPENDS = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < APPENDS; ++i) append_history(entry(static_cast<std::uint64_t>(t), std::to_string(i)));
        });
    // A reader runs alongside the writers so that reads and appends overlap.
    std::thread reader([] {
        for (int i = 0; i < APPENDS; ++i) (void)history_stats();
    });
    for (auto& w : workers) w.join();
    reader.join();
    // 4 threads times 20 appends gives 80 lines. A lost or torn write would leave fewer.
    EXPECT_EQ(recent_history(1000).size(), static_cast<std::size_t>(THREADS * APPENDS));
}

TEST(UnixSecondsNow, ReadsTheSystemClock) {
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint64_t now = unix_seconds(std::chrono::system_clock::now());
    EXPECT_GE(now, before);
    // Allows two seconds for the clock to move between the two reads.
    EXPECT_LE(now, before + 2);
}

}  // namespace
}  // namespace sorvantel
