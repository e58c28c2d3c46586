/*
 * Runs greedy_decode against a scripted fake decoder to check when decoding stops and how the loop
 * drives the decoder. scores is asked with the last kept token, and advance is called once for
 * each token kept after the start token. An error from either call ends the decode with that error
 * and no tokens.
 */
#include "decode/greedy.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::decode {
namespace {

using ::testing::ElementsAreArray;

constexpr std::int64_t START = 1;
constexpr std::int64_t END = 2;
// Length of each fake score row, so every scripted token must be below 8.
constexpr std::int64_t VOCABULARY = 8;

// Chooses the scripted tokens in turn and records what the loop feeds it.
class ScriptedDecoder {
public:
    explicit ScriptedDecoder(std::vector<std::int64_t> script) : script_(std::move(script)) {}

    // Returns a one-hot row with 1.0 on the token scripted for this step, so the argmax picks it;
    // script_.at throws if the loop asks for more steps than were scripted. row_ is a member so
    // the returned span still points at live data after the call.
    EngineResult<std::span<const float>> scores(std::int64_t token, std::size_t step) {
        fed.push_back(token);
        if (step == fail_at_scores) return std::unexpected(EngineError::Inference{"run failed"});
        row_.assign(VOCABULARY, 0.0F);
        row_[static_cast<std::size_t>(script_.at(step))] = 1.0F;
        return row_;
    }

    EngineResult<void> advance(std::size_t step) {
        advanced.push_back(step);
        if (step == fail_at_advance) return std::unexpected(EngineError::Inference{"cache failed"});
        return {};
    }

    std::vector<std::int64_t> fed;
    std::vector<std::size_t> advanced;
    // SIZE_MAX means the call never fails.
    std::size_t fail_at_scores = SIZE_MAX;
    std::size_t fail_at_advance = SIZE_MAX;

private:
    std::vector<std::int64_t> script_;
    std::vector<float> row_;
};

struct DecodeCase {
    const char* name;
    std::vector<std::int64_t> script;
    std::size_t max_length;
    std::vector<std::int64_t> tokens;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::int64_t> repeated(std::int64_t token, std::size_t count) { return std::vector<std::int64_t>(count, token); }

std::vector<std::int64_t> join(std::initializer_list<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

class GreedyDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(GreedyDecode, StopsAtEndRepeatOrBudget) {
    ScriptedDecoder decoder(GetParam().script);
    // With max_repeats 8, eight equal tokens in a row are kept and a ninth stops decoding without
    // being kept.
    auto tokens = greedy_decode(decoder, {.start_token = START, .end_token = END, .max_repeats = 8,
                                          .max_length = GetParam().max_length});
    ASSERT_TRUE(tokens) << tokens.error().text();
    EXPECT_THAT(*tokens, ElementsAreArray(GetParam().tokens));
    // Each step is fed the token kept before it, and only kept tokens move the state on.
    EXPECT_EQ(decoder.advanced.size(), tokens->size() - 1);
    for (std::size_t step = 0; step < decoder.fed.size(); ++step) EXPECT_EQ(decoder.fed[step], (*tokens)[step]);
}

// NoBudget has an empty script, so any scores call would throw: a budget of 0 returns START
// without running the decoder. StartTokenIsNoPreviousChoice keeps all eight STARTs chosen after
// the initial one, so the initial START does not count toward the repeats.
// AnotherTokenResetsTheCount: a 5 between two runs of eight restarts the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreedyDecode,
    ::testing::Values(DecodeCase{"EndAtOnce", {END}, 10, {START}},
                      DecodeCase{"EndIsNotKept", {5, 6, END, 7}, 10, {START, 5, 6}},
                      DecodeCase{"BudgetReached", {5, 6, 7, 4}, 2, {START, 5, 6}},
                      DecodeCase{"NoBudget", {}, 0, {START}},
                      DecodeCase{"NinthRepeatStops", join({repeated(4, 9), {5}}), 20, join({{START}, repeated(4, 8)})},
                      DecodeCase{"EightRepeatsKept", join({repeated(4, 8), {5, END}}), 20,
                                 join({{START}, repeated(4, 8), {5}})},
                      DecodeCase{"AnotherTokenResetsTheCount", join({repeated(4, 8), {5}, repeated(4, 8), {END}}), 30,
                                 join({{START}, repeated(4, 8), {5}, repeated(4, 8)})},
                      DecodeCase{"StartTokenIsNoPreviousChoice", join({repeated(START, 8), {END}}), 20,
                                 join({{START}, repeated(START, 8)})}),
    [](const auto& info) { return std::string(info.param.name); });

// With fail_at_scores 2, the third scores call fails after two tokens were chosen; with
// fail_at_advance 1, the second advance fails. In both cases the result holds only the error.
TEST(GreedyDecodeFailure, DiscardsTheTokensChosenSoFar) {
    ScriptedDecoder failing_run({5, 6, 7});
    failing_run.fail_at_scores = 2;
    auto tokens = greedy_decode(failing_run, {.start_token = START, .end_token = END, .max_repeats = 8, .max_length = 5});
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().text(), "inference error: run failed");

    ScriptedDecoder failing_cache({5, 6, 7});
    failing_cache.fail_at_advance = 1;
    tokens = greedy_decode(failing_cache, {.start_token = START, .end_token = END, .max_repeats = 8, .max_length = 5});
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().text(), "inference error: cache failed");
    // START and 5 were fed before the failing advance, and decoding went no further.
    EXPECT_EQ(failing_cache.fed.size(), 2U);
}

}  // namespace
}  // namespace kestrune::decode
