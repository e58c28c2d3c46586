/*
 * Tests the steps that turn decoded tokens into text and timed segments: spacing the joined text,
 * converting frames to seconds, grouping tokens by token, word or sentence, and shifting segment
 * times earlier. The equality and PrintTo overloads in namespace kestrune let gmock matchers
 * compare and print TranscriptionSegment values. Each parameterized suite names its test cases
 * after the case's name field.
 */
#include "decode/transcript.hpp"

#include <cmath>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune {

// Floats are compared exactly, so expected times are written as the same float arithmetic, for
// example 0.4f + 0.05f.
bool operator==(const TranscriptionSegment& a, const TranscriptionSegment& b) {
    return a.text == b.text && a.start == b.start && a.end == b.end;
}
void PrintTo(const TranscriptionSegment& s, std::ostream* os) {
    *os << "{\"" << s.text << "\", " << s.start << ", " << s.end << "}";
}

namespace decode {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct SpacingCase {
    const char* name;
    std::vector<std::string> tokens;
    const char* text;
    friend void PrintTo(const SpacingCase& c, std::ostream* os) { *os << c.name; }
};

class JoinTokens : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(JoinTokens, SpacesTheText) { EXPECT_EQ(join_tokens(GetParam().tokens), GetParam().text); }

// The first token's leading space is dropped, but only one: "  a" keeps one space. A token that
// starts with a letter or digit attaches without a space, so " 3", "." and "5" give "3.5". A tab,
// a no-break space, U+2028 or U+0085 becomes a space. A lone trailing space token is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTokens,
    ::testing::Values(SpacingCase{"Punctuation", {" Hello", ",", " world", "."}, "Hello, world."},
                      SpacingCase{"Decimal", {" 3", ".", "5"}, "3.5"},
                      SpacingCase{"NonAsciiLetter", {" a", " é", " 中"}, "a é 中"},
                      SpacingCase{"TabBecomesSpace", {" a", "\t", "b"}, "a b"},
                      SpacingCase{"NoBreakSpaceBecomesSpace", {" a", "\u00a0", "b"}, "a b"},
                      SpacingCase{"TwoLeadingSpaces", {"  a"}, " a"},
                      SpacingCase{"SpaceBeforeSpace", {" a", "  ", "b"}, "a b"},
                      SpacingCase{"TrailingSpace", {" a", " "}, "a"},
                      SpacingCase{"LineSeparatorAndNel", {" a", "\u2028", "b", "\u0085", "c"}, "a b c"},
                      SpacingCase{"Nothing", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 0, 1 and 25 frames give 0, 0.08 and 2.0 seconds, so one frame lasts 0.08 s.
TEST(FramesToSeconds, MultipliesByTheFrameTime) {
    const std::vector<std::size_t> frames{0, 1, 25};
    EXPECT_THAT(frames_to_seconds(frames), ElementsAre(0.0f, 0.08f, 2.0f));
}

struct SegmentCase {
    const char* name;
    std::vector<std::string> tokens;
    std::vector<float> timestamps;
    TimestampGranularity granularity;
    std::vector<TranscriptionSegment> segments;
    friend void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }
};

class BuildSegments : public ::testing::TestWithParam<SegmentCase> {};

// In every granularity that yields segments, the last segment ends 0.05 s after its last token's
// timestamp.
TEST_P(BuildSegments, GroupsAtTheGranularity) {
    EXPECT_THAT(build_segments(GetParam().tokens, GetParam().timestamps, GetParam().granularity),
                ElementsAreArray(GetParam().segments));
}

using G = TimestampGranularity;

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSegments,
    ::testing::Values(
        SegmentCase{"TokenEndsAtTheNext", {" a", "b", " c"}, {0.0f, 0.0f, 0.4f}, G::Token,
                    {{" a", 0.0f, 0.0f}, {"b", 0.0f, 0.4f}, {" c", 0.4f, 0.4f + 0.05f}}},
        SegmentCase{"TokenShorterLists", {" a", "b"}, {0.5f}, G::Token, {{" a", 0.5f, 0.55f}}},
        SegmentCase{"TokenNone", {}, {}, G::Token, {}},
        SegmentCase{"Words", {" Hel", "lo", " world"}, {0.0f, 0.1f, 0.2f}, G::Word,
                    {{"Hello", 0.0f, 0.2f}, {"world", 0.2f, 0.25f}}},
        SegmentCase{"BlankTokenNeitherClosesNorJoins", {" Hel", " ", "lo"}, {0.0f, 0.1f, 0.2f}, G::Word,
                    {{"Hello", 0.0f, 0.25f}}},
        SegmentCase{"WordMarkerStartsAWord", {"\u2581a", "\u2581b"}, {0.0f, 0.1f}, G::Word,
                    {{"a", 0.0f, 0.1f}, {"b", 0.1f, 0.15f}}},
        SegmentCase{"WordsNeedTimestamps", {" a"}, {}, G::Word, {}},
        SegmentCase{"Sentences", {" One.", " two", " three", " four?"}, {0.0f, 1.0f, 2.0f, 3.0f}, G::Segment,
                    {{"One.", 0.0f, 1.0f}, {"two three four?", 1.0f, 3.05f}}},
        SegmentCase{"NoSentenceEnd", {" a", " b"}, {0.0f, 1.0f}, G::Segment, {{"a b", 0.0f, 1.05f}}},
        SegmentCase{"SentencesNeedTokens", {}, {1.0f}, G::Segment, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each time moves 0.25 s earlier and is clamped at zero, so 0.16 becomes 0 and 0.5 becomes 0.25. A
// NaN end comes out as 0. A result with no segment list is left without one.
TEST(ShiftSegments, MovesEarlierButNotBelowZero) {
    TranscriptionResult result{"x", std::vector<TranscriptionSegment>{
                                        {"a", 0.16f, 0.5f}, {"b", 1.0f, std::nanf("")}}};
    shift_segments(result);
    EXPECT_THAT(*result.segments, ElementsAre(TranscriptionSegment{"a", 0.0f, 0.5f - 0.25f},
                                              TranscriptionSegment{"b", 1.0f - 0.25f, 0.0f}));
    TranscriptionResult without{"x", std::nullopt};
    shift_segments(without);
    EXPECT_FALSE(without.segments);
}

}  // namespace
}  // namespace decode
}  // namespace kestrune
