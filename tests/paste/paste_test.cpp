/*
 * Checks paste_text and send_enter against a fake clipboard and a fake key injector that write
 * every call into one shared Journal, along with recording_sleep's pauses. Each PasteCase sets the
 * clipboard's old content, whether it can be saved, the errors for successive set calls and how
 * many key events are accepted. The test then compares the result, the exact journal and what the
 * clipboard holds afterwards. The journal shows the order paste_text keeps: save, set the text,
 * sleep 20 ms, send the keys, sleep 150 ms, then wait for fetches and restore only when old
 * content was saved.
 */
#include "paste/paste.hpp"

#include <gtest/gtest.h>

#include "doubles/fake_platform.hpp"

namespace sorvantel {
namespace {

using testing::Journal;

// Leading and trailing spaces and a line break, which the journal's set line must show unchanged.
const std::string DICTATED = "  line one\nline two ";
const std::string SET_DICTATED = "set " + DICTATED;
const std::string CTRL_V = "keys 11v 56v 56^ 11^";
const std::string WAIT_FETCH = "wait fetch after 3 up to 850ms";

struct PasteCase {
    std::string name;
    std::optional<std::string> old_content;
    bool unsaveable = false;
    // One entry per set call, in order, with nothing meaning success: {nullopt, "clipboard gone"}
    // lets the text in and fails the restore.
    std::vector<std::optional<std::string>> set_errors;
    // How many key events the fake lets through; nothing lets all of them through.
    std::optional<std::size_t> accepted;
    std::optional<std::string> error;  // nothing: success
    Journal journal;
    std::optional<std::string> clipboard_after;
    platform::PasteTarget target = platform::PasteTarget::Application;
    friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }
};

class PasteText : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteText, SequenceAndFailures) {
    const auto& c = GetParam();
    Journal journal;
    testing::FakeClipboard clipboard(journal);
    testing::FakeKeyInjector keys(journal);
    clipboard.content = c.old_content;
    clipboard.unsaveable = c.unsaveable;
    clipboard.set_errors = c.set_errors;
    // Shows up as "after 3" in WAIT_FETCH.
    clipboard.fetches = 3;
    keys.accepted = c.accepted;

    auto result = paste_text(DICTATED, c.target, clipboard, keys, testing::recording_sleep(journal));

    if (c.error) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *c.error);
    } else {
        EXPECT_TRUE(result.has_value()) << result.error();
    }
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(clipboard.content, c.clipboard_after);
}

// A refused key returns its error without the later sleep or restore, leaving the dictated text on
// the clipboard. CTRL_V holds four events, hence "0 of 4" and "3 of 4".
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteText,
    ::testing::Values(
        PasteCase{"restores_the_old_content_after_the_target_fetched",
                  "old content", false, {}, std::nullopt, std::nullopt,
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V, "sleep 150ms", WAIT_FETCH, "restore old content"},
                  "old content"},
        PasteCase{"empty_clipboard_keeps_the_dictated_text",
                  std::nullopt, false, {}, std::nullopt, std::nullopt,
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V, "sleep 150ms"},
                  DICTATED},
        PasteCase{"unsaveable_clipboard_is_not_a_failure",
                  "old content", true, {}, std::nullopt, std::nullopt,
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V, "sleep 150ms"},
                  DICTATED},
        PasteCase{"text_that_cannot_be_set_sends_nothing",
                  "old content", false, {"clipboard busy"}, std::nullopt, "clipboard busy",
                  {"save", SET_DICTATED},
                  "old content"},
        PasteCase{"keys_refused_returns_at_once_without_restoring",
                  "old content", false, {}, 0, "FakeInput injected 0 of 4 events",
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V},
                  DICTATED},
        PasteCase{"some_keys_refused",
                  "old content", false, {}, 3, "FakeInput injected 3 of 4 events",
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V},
                  DICTATED},
        PasteCase{"old_content_that_cannot_be_put_back",
                  "old content", false, {std::nullopt, "clipboard gone"}, std::nullopt, "clipboard gone",
                  {"save", SET_DICTATED, "sleep 20ms", CTRL_V, "sleep 150ms", WAIT_FETCH, "restore old content"},
                  DICTATED},
        PasteCase{"terminal_pastes_with_the_keys_the_clipboard_names",
                  "old content", false, {}, std::nullopt, std::nullopt,
                  {"save for a terminal", SET_DICTATED + " for a terminal", "sleep 20ms", "keys 10v 2Dv 2D^ 10^",
                   "sleep 150ms", WAIT_FETCH, "restore old content"},
                  "old content", platform::PasteTarget::Terminal}),
    [](const auto& info) { return info.param.name; });

TEST(SendEnter, WaitsThenPressesAndReleasesEnter) {
    Journal journal;
    testing::FakeKeyInjector keys(journal);
    EXPECT_TRUE(send_enter(keys, testing::recording_sleep(journal)).has_value());
    // The 60 ms pause comes before the key press and release.
    EXPECT_EQ(journal, (Journal{"sleep 60ms", "keys 0Dv 0D^"}));
}

TEST(SendEnter, ReportsStrokesThatWereRefused) {
    Journal journal;
    testing::FakeKeyInjector keys(journal);
    keys.accepted = 1;
    auto result = send_enter(keys, testing::recording_sleep(journal));
    ASSERT_FALSE(result.has_value());
    // The journal still shows both events although the fake accepted only one, and the error gives
    // the count as 1 of 2.
    EXPECT_EQ(result.error(), "FakeInput injected 1 of 2 events");
    EXPECT_EQ(journal, (Journal{"sleep 60ms", "keys 0Dv 0D^"}));
}

}  // namespace
}  // namespace sorvantel
