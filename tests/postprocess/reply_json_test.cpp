/*
 * read_reply_json parses a reply while keeping only the members that lie on a kept path, where
 * EACH_ELEMENT stands for every element of an array, up to max_elements of them. It refuses text
 * that is not strict JSON, nesting at or past REPLY_MAX_DEPTH, and any parse still running at the
 * deadline. These tests check each rule with small texts and the read helper's defaults.
 */
#include "postprocess/reply_json.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The path to model names: the "models" member, each of its elements, then their "name" member.
constexpr std::string_view NAMES[] = {"models", EACH_ELEMENT, "name"};
constexpr std::string_view RESPONSE[] = {"response"};

// Default arguments are evaluated on every call, so each call without a deadline gets its own one
// hour from now.
std::optional<json> read(std::string_view text, std::span<const std::string_view> kept = NAMES,
                         std::size_t max_elements = 10, Clock::time_point deadline = Clock::now() + 1h) {
    return read_reply_json(text, {.kept = kept, .max_elements = max_elements, .deadline = deadline});
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct KeptCase {
    std::string name;
    friend void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::vector<std::string_view> kept;
    std::size_t max_elements;
    json expected;
};

class ReplyJsonKeeps : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ReplyJsonKeeps, OnlyWhatLiesOnThePath) {
    EXPECT_EQ(read(GetParam().text, GetParam().kept, GetParam().max_elements), GetParam().expected);
}

// The rows show what is kept on the path. At its end a scalar is kept with its own type, while a
// container there is kept empty. An element that does not match keeps its type but none of its
// members. Off the path every member is dropped, and a top value of the wrong kind is kept as an
// empty container. A repeated member keeps the last value, and escapes in strings are decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyJsonKeeps,
    ::testing::Values(
        KeptCase{"names_with_their_types",
                 R"({"models": [{"name": "a", "details": {"n": 1}}, {"size": 1}, "x", {"name": 3}, {"name": null}],)"
                 R"( "other": [1, {"name": "b"}]})",
                 {"models", EACH_ELEMENT, "name"}, 10,
                 json::parse(R"({"models": [{"name": "a"}, {}, "x", {"name": 3}, {"name": null}]})")},
        KeptCase{"first_elements_only", R"({"models": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})",
                 {"models", EACH_ELEMENT, "name"}, 2, json::parse(R"({"models": [{"name": "a"}, {"name": "b"}]})")},
        KeptCase{"object_in_place_of_the_array", R"({"models": {"name": "a"}})", {"models", EACH_ELEMENT, "name"}, 10,
                 json::parse(R"({"models": {}})")},
        KeptCase{"array_at_the_top", R"([{"name": "a"}])", {"models", EACH_ELEMENT, "name"}, 10, json::array()},
        KeptCase{"scalar_at_the_top", "17", {"response"}, 0, json(17)},
        KeptCase{"end_of_the_path_kept_empty", R"({"response": ["Hello.", {"a": 1}], "done": true})", {"response"}, 0,
                 json::parse(R"({"response": []})")},
        KeptCase{"repeated_member_keeps_the_last", R"({"response": "a", "response": "b"})", {"response"}, 0,
                 json::parse(R"({"response": "b"})")},
        KeptCase{"every_number_kind", R"({"response": -3, "response": 18446744073709551615, "response": 0.5})",
                 {"response"}, 0, json::parse(R"({"response": 0.5})")},
        KeptCase{"escapes_decoded", R"({"response": "a\n\u00e9\"", "context": [1, 2, 3]})", {"response"}, 0,
                 json::parse(R"({"response": "a\n\u00e9\""})")}),
    [](const auto& info) { return info.param.name; });

// Refused: empty or blank text, an unclosed object, trailing content, single quotes, ill-formed
// UTF-8, a raw control character in a string, and a trailing comma.
TEST(ReplyJson, RefusesWhatIsNotJson) {
    for (const std::string text : {"", " ", R"({"response": "x")", R"({"response": "x"} {})", R"({"response": 'x'})",
                                   "{\"response\": \"a\xED\xA0\x80\"}", "{\"response\": \"a\x01\"}", "[1,]"}) {
        EXPECT_EQ(read(text, RESPONSE), std::nullopt) << text;
    }
}

// The outer object counts as one level. So REPLY_MAX_DEPTH - 1 arrays inside it pass while
// REPLY_MAX_DEPTH fail. At the top, REPLY_MAX_DEPTH arrays pass, and a million levels give
// std::nullopt rather than a crash.
TEST(ReplyJson, RefusesNestingDeeperThanTheLimit) {
    EXPECT_EQ(read(R"({"response": "x", "pad": )" + nested(REPLY_MAX_DEPTH - 1) + "}", RESPONSE),
              json::parse(R"({"response": "x"})"));
    EXPECT_EQ(read(R"({"response": "x", "pad": )" + nested(REPLY_MAX_DEPTH) + "}", RESPONSE), std::nullopt);
    EXPECT_EQ(read(R"({"response": "x", "pad": )" + nested(1'000'000) + "}", RESPONSE), std::nullopt);
    EXPECT_EQ(read(nested(REPLY_MAX_DEPTH)), json::array());
    // Brackets within a string are text.
    EXPECT_EQ(read(R"({"response": ")" + std::string(100, '[') + "\"}", RESPONSE),
              json({{"response", std::string(100, '[')}}));
}

// A megabyte-long string and a hundred thousand array values each parse with an hour to spare.
// With a deadline already past, both are refused, so the deadline is checked inside long strings
// and between values.
TEST(ReplyJson, StopsAtTheDeadlineWhereverItIs) {
    std::string long_string = R"({"response": ")" + std::string(1 << 20, 'x') + "\"}";
    std::string many_values = R"({"response": "x", "pad": [)";
    for (int i = 0; i < 100'000; ++i) many_values += "1,";
    many_values += "1]}";
    for (const std::string* text : {&long_string, &many_values}) {
        EXPECT_NE(read(*text, RESPONSE, 0, Clock::now() + 1h), std::nullopt);
        EXPECT_EQ(read(*text, RESPONSE, 0, Clock::now() - 1s), std::nullopt);
    }
}

}  // namespace
}  // namespace sorvantel
