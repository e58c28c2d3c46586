/*
 * Checks the two greedy token choosers with table-driven cases. argmax_earlier_on_ties keeps the
 * first index of the highest score and never picks a NaN. argmax_later_on_ties looks only at the
 * first vocab_size scores and lets a later equal score win.
 */
#include "decode/argmax.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::decode {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// One score row and the index expected; name also labels the generated test.
struct EarlierCase {
    const char* name;
    std::vector<float> scores;
    std::int64_t token;
    friend void PrintTo(const EarlierCase& c, std::ostream* os) { *os << c.name; }
};

class ArgmaxEarlierOnTies : public ::testing::TestWithParam<EarlierCase> {};

TEST_P(ArgmaxEarlierOnTies, TakesTheFirstHighestScore) {
    EXPECT_EQ(argmax_earlier_on_ties(GetParam().scores), GetParam().token);
}

// On ties the first index wins, and when nothing beats index 0, as with all NaN, all minus
// infinity or no scores at all, the result is 0.
INSTANTIATE_TEST_SUITE_P(Cases, ArgmaxEarlierOnTies,
                         ::testing::Values(EarlierCase{"TieKeepsLowerIndex", {0.5F, 0.9F, 0.9F}, 1},
                                           EarlierCase{"AllMinusInfinity", {-INF, -INF}, 0},
                                           EarlierCase{"AllNaN", {NaN, NaN, NaN}, 0},
                                           EarlierCase{"NaNNeverWins", {NaN, -3.0F, NaN, -4.0F}, 1},
                                           EarlierCase{"Negative", {-INF, -7.0F, -2.0F}, 2},
                                           EarlierCase{"PlusInfinity", {1.0F, INF, INF}, 1},
                                           EarlierCase{"NoScores", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LaterCase {
    const char* name;
    std::vector<float> scores;
    std::size_t vocab_size;
    // nullopt when there is no score to choose from.
    std::optional<std::size_t> chosen;
    friend void PrintTo(const LaterCase& c, std::ostream* os) { *os << c.name; }
};

class ArgmaxLaterOnTies : public ::testing::TestWithParam<LaterCase> {};

TEST_P(ArgmaxLaterOnTies, TakesTheGreatestTokenScore) {
    EXPECT_EQ(argmax_later_on_ties(GetParam().scores, GetParam().vocab_size), GetParam().chosen);
}

// DurationScoresIgnored: the two 9.0 scores lie past vocab_size 2, so index 1 wins.
// FewerScoresThanTokens: with 2 scores and 8 tokens, only the two present count. NaNMovesOn: after
// the NaN at index 1, the scan takes 1.0 at index 2 over the earlier 4.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgmaxLaterOnTies,
    ::testing::Values(LaterCase{"Greatest", {0.1f, 3.0f, -2.0f}, 3, 1},
                      LaterCase{"TieTakesTheLaterIndex", {5.0f, 1.0f, 5.0f, 2.0f}, 4, 2},
                      LaterCase{"DurationScoresIgnored", {1.0f, 2.0f, 9.0f, 9.0f}, 2, 1},
                      LaterCase{"FewerScoresThanTokens", {1.0f, 2.0f}, 8, 1},
                      LaterCase{"NaNMovesOn", {4.0f, NaN, 1.0f}, 3, 2},
                      LaterCase{"NoScores", {}, 8, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::decode
