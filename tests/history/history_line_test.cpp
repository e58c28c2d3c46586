/*
 * Tests the history line format and the stats over entries, without touching files. entry_to_line
 * writes one JSON object in a fixed key order. parse_history_line reads an entry back from any key
 * order or from a five-element array, and refuses anything incomplete or out of range.
 * split_history_lines and read_history_entries cut a file's text into lines. compute_stats totals
 * count, words, mean latency and words per minute. entry_to_json and stats_to_json give objects
 * with keys in sorted order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_json.hpp"
#include "history/history_line.hpp"

namespace sorvantel {
namespace {

Entry entry(std::uint64_t ts, std::string text, float audio_secs, std::uint32_t latency_ms, std::string app = "") {
    return Entry{ts, std::move(app), std::move(text), audio_secs, latency_ms};
}

TEST(EntryToLine, WritesTheExactLine) {
    EXPECT_EQ(entry_to_line(entry(1700000000, "Hello \"world\"\n\ttab\\ caf\u00E9 \x01\x7F/", 1.5f, 412)),
              "{\"ts\":1700000000,\"app\":\"\",\"text\":\"Hello \\\"world\\\"\\n\\ttab\\\\ caf\u00E9 \\u0001\x7F/\","
              "\"audio_secs\":1.5,\"latency_ms\":412}");
    // \r, \b and \f also keep their short escapes, and a non-empty app is written as given.
    EXPECT_EQ(entry_to_line(entry(0, "\r\b\f", 0.0f, 0, "app")),
              R"({"ts":0,"app":"app","text":"\r\b\f","audio_secs":0.0,"latency_ms":0})");
    // The largest uint64 timestamp and uint32 latency are written in full.
    EXPECT_EQ(entry_to_line(entry(18446744073709551615u, "", 1.0f, 4294967295u)),
              R"({"ts":18446744073709551615,"app":"","text":"","audio_secs":1.0,"latency_ms":4294967295})");
}

TEST(EntryToLine, AudioSecondsAsShortestFloat) {
    // Cuts out the text between "audio_secs": and ,"latency_ms". 13 is the length of "audio_secs":
    // with its quotes and colon.
    auto audio = [](float value) {
        const std::string line = entry_to_line(entry(1, "", value, 1));
        const auto start = line.find("\"audio_secs\":") + 13;
        return line.substr(start, line.find(",\"latency_ms\"") - start);
    };
    // A whole number keeps ".0", up to at least 16777216. A value as large as 1e20 switches to
    // exponent form.
    EXPECT_EQ(audio(2.0f), "2.0");
    EXPECT_EQ(audio(0.1f), "0.1");
    EXPECT_EQ(audio(1.1f), "1.1");
    EXPECT_EQ(audio(0.63f), "0.63");
    EXPECT_EQ(audio(3600.0f), "3600.0");
    EXPECT_EQ(audio(16777216.0f), "16777216.0");
    EXPECT_EQ(audio(1e20f), "1e+20");
    // Infinity and NaN have no JSON number form, so they are written as null.
    EXPECT_EQ(audio(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(audio(std::numeric_limits<float>::quiet_NaN()), "null");
    // The shortest form must still parse back to the very same float, up to the largest finite
    // float.
    for (float value : {0.1f, 1.1f, 0.63f, 123.456f, 1e-5f, 3.4028235e38f})
        EXPECT_EQ(parse_history_line(entry_to_line(entry(1, "", value, 1)))->audio_secs, value);
}

TEST(EntryToLine, IllFormedUtf8IsReplaced) {
    // The stray byte 0xFF becomes U+FFFD, so the line stays valid UTF-8.
    EXPECT_EQ(entry_to_line(entry(1, "a\xFF", 1.0f, 1)),
              "{\"ts\":1,\"app\":\"\",\"text\":\"a\uFFFD\",\"audio_secs\":1.0,\"latency_ms\":1}");
}

struct LineCase {
    std::string name;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
    std::string line;
    std::optional<Entry> expected;  // nothing: the line is skipped
};

class ParseHistoryLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseHistoryLine, ReadsOnlyWholeEntries) {
    auto parsed = parse_history_line(GetParam().line);
    // The ASSERT stops the test before expected is dereferenced when the two disagree on having a
    // value.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value()) << GetParam().line;
    if (parsed) {
        EXPECT_EQ(*parsed, *GetParam().expected);
    }
}

// The shared result for rows that only vary the shape of the same line.
const Entry SAMPLE = entry(5, "hi", 1.5f, 7);

// Accepted rows: any key order, extra keys (even repeated), white space around the line, the array
// form, an integer audio value, and audio rounded to float. Refused rows: a missing or repeated
// known key, a latency with a fraction or exponent or above uint32, a ts that is negative or above
// uint64, null or string values, trailing text, a four-element array, a byte order mark, and an
// embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHistoryLine,
    ::testing::Values(
        LineCase{"as_written", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7})", SAMPLE},
        LineCase{"any_key_order", R"({"latency_ms":7,"text":"hi","audio_secs":1.5,"app":"","ts":5})", SAMPLE},
        LineCase{"extra_key", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7,"x":[1]})", SAMPLE},
        LineCase{"extra_key_twice", R"({"x":1,"x":2,"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7})", SAMPLE},
        LineCase{"surrounding_white_space", " \t{\"ts\":5,\"app\":\"\",\"text\":\"hi\",\"audio_secs\":1.5,\"latency_ms\":7}\r ", SAMPLE},
        LineCase{"array_form", R"([5,"","hi",1.5,7])", SAMPLE},
        LineCase{"integer_audio", R"({"ts":5,"app":"","text":"hi","audio_secs":3,"latency_ms":7})", entry(5, "hi", 3.0f, 7)},
        LineCase{"audio_rounded_to_float", R"({"ts":5,"app":"","text":"hi","audio_secs":0.1000000000001,"latency_ms":7})",
                 entry(5, "hi", 0.1f, 7)},
        LineCase{"largest_numbers", R"({"ts":18446744073709551615,"app":"a","text":"","audio_secs":-2e-3,"latency_ms":4294967295})",
                 entry(18446744073709551615u, "", -0.002f, 4294967295u, "a")},
        LineCase{"missing_app", R"({"ts":5,"text":"hi","audio_secs":1.5,"latency_ms":7})", std::nullopt},
        LineCase{"duplicate_text", R"({"ts":5,"app":"","text":"a","text":"hi","audio_secs":1.5,"latency_ms":7})", std::nullopt},
        LineCase{"latency_with_fraction", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":1.5})", std::nullopt},
        LineCase{"latency_with_exponent", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":1e2})", std::nullopt},
        LineCase{"latency_too_large", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":4294967296})", std::nullopt},
        LineCase{"negative_ts", R"({"ts":-1,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7})", std::nullopt},
        LineCase{"ts_too_large", R"({"ts":18446744073709551616,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7})", std::nullopt},
        LineCase{"null_app", R"({"ts":5,"app":null,"text":"hi","audio_secs":1.5,"latency_ms":7})", std::nullopt},
        LineCase{"null_audio", R"({"ts":5,"app":"","text":"hi","audio_secs":null,"latency_ms":7})", std::nullopt},
        LineCase{"audio_as_string", R"({"ts":5,"app":"","text":"hi","audio_secs":"1.5","latency_ms":7})", std::nullopt},
        LineCase{"text_after_value", R"({"ts":5,"app":"","text":"hi","audio_secs":1.5,"latency_ms":7} x)", std::nullopt},
        LineCase{"array_of_four", R"([5,"","hi",1.5])", std::nullopt},
        LineCase{"byte_order_mark", "\xEF\xBB\xBF[5,\"\",\"hi\",1.5,7]", std::nullopt},
        LineCase{"nul_then_more", std::string(R"([5,"","hi",1.5,7])") + '\0' + "x", std::nullopt},
        LineCase{"not_json", "not json", std::nullopt},
        LineCase{"empty_line", "", std::nullopt}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(ReadHistoryEntries, SkipsUnreadableLinesAndAcceptsCrLf) {
    const std::string a = entry_to_line(entry(1, "a", 1.0f, 1));
    const std::string b = entry_to_line(entry(2, "b", 1.0f, 1));
    // "not json" and the empty line are dropped, and the \r before each \n is removed.
    const auto entries = read_history_entries("not json\r\n" + a + "\r\n\r\n" + b + "\r\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "a");
    EXPECT_EQ(entries[1].text, "b");
    // A final newline ends the last line instead of starting an empty one. An empty line in the
    // middle is kept.
    EXPECT_EQ(split_history_lines("x\n\ny\n"), (std::vector<std::string_view>{"x", "", "y"}));
    // A lone \r is not a line end, so it stays part of the line.
    EXPECT_EQ(split_history_lines("x\r"), (std::vector<std::string_view>{"x\r"}));
    EXPECT_TRUE(split_history_lines("").empty());
}

struct StatsCase {
    std::string name;
    friend void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }
    std::vector<Entry> entries;
    Stats expected;
};

// Gives count words joined by single spaces, e.g. words(3) is "w w w".
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i ? " w" : "w";
    return text;
}

class ComputeStats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(ComputeStats, OverAllEntries) { EXPECT_EQ(compute_stats(GetParam().entries), GetParam().expected); }

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Worked rows: latencies 100 and 201 give 301/2, rounded down to 150. 150 words over 60 s give 150
// wpm. Exactly 1 s of audio gives 0 wpm. 7 words over 60.5 s give 6.94, truncated to 6. Two
// latencies of 4294967295 average back to 4294967295. A NaN audio length makes the rate 0. The
// mixed white-space text counts as 4 words.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputeStats,
    ::testing::Values(
        StatsCase{"empty", {}, Stats{}},
        StatsCase{"mean_latency_rounds_down", {entry(1, "", 0.1f, 100), entry(2, "", 0.1f, 201)}, Stats{2, 0, 150, 0}},
        StatsCase{"words_per_minute", {entry(1, words(50), 30.0f, 0), entry(2, words(100), 30.0f, 0)}, Stats{2, 150, 0, 150}},
        StatsCase{"exactly_one_second_of_audio", {entry(1, "a b", 0.5f, 0), entry(2, "c", 0.5f, 0)}, Stats{2, 3, 0, 0}},
        StatsCase{"rate_truncated", {entry(1, words(7), 60.0f, 0), entry(1, "", 0.5f, 0)}, Stats{2, 7, 0, 6}},
        StatsCase{"unicode_word_breaks", {entry(1, "two,  words\n\nthree\u00A0four\u200Bfive", 0.0f, 0)}, Stats{1, 4, 0, 0}},
        StatsCase{"spaces_only", {entry(1, "   ", 0.0f, 0)}, Stats{1, 0, 0, 0}},
        StatsCase{"large_latencies_do_not_wrap", {entry(1, "", 0, 4294967295u), entry(1, "", 0, 4294967295u)},
                  Stats{2, 0, 4294967295u, 0}},
        StatsCase{"not_a_number_gives_zero_rate", {entry(1, "a", NaN, 0), entry(1, "b", 5.0f, 0)}, Stats{2, 2, 0, 0}}),
    [](const ::testing::TestParamInfo<StatsCase>& info) { return info.param.name; });

TEST(HistoryJson, PageObjectsInKeyOrder) {
    // Unlike entry_to_line, entry_to_json writes audio_secs as the float widened to double, so
    // 1.1f shows as 1.100000023841858.
    EXPECT_EQ(entry_to_json(entry(5, "hi", 1.1f, 7)).dump(),
              R"({"app":"","audio_secs":1.100000023841858,"latency_ms":7,"text":"hi","ts":5})");
    // Infinity becomes null and 0xFF becomes U+FFFD, as in the line form.
    EXPECT_EQ(entry_to_json(entry(5, "a\xFF", std::numeric_limits<float>::infinity(), 7)).dump(),
              "{\"app\":\"\",\"audio_secs\":null,\"latency_ms\":7,\"text\":\"a\uFFFD\",\"ts\":5}");
    EXPECT_EQ(stats_to_json(Stats{1, 2, 3, 4}).dump(),
              R"({"avg_latency_ms":3,"dictations":1,"words":2,"words_per_minute":4})");
}

}  // namespace
}  // namespace sorvantel
