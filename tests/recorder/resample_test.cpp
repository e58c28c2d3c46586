/*
 * Tests resample_linear(input, ratio, count) and resampled_count. resample_linear reads output i
 * at position i × ratio in the input, interpolates linearly between the two neighbours and holds
 * the last sample past the end, giving zeros for an empty input. resampled_count gives the output
 * length for a sample count and ratio.
 */
#include "recorder/resample.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvantel {
namespace {

using ::testing::ElementsAre;

// Squares, so any interpolated value is told apart from every input sample.
const std::vector<float> x{0.0F, 1.0F, 4.0F, 9.0F, 16.0F, 25.0F, 36.0F, 49.0F, 64.0F, 81.0F};

TEST(ResampleLinear, IntegerRatioPicksEveryThirdSample) {
    EXPECT_THAT(resample_linear(x, 3.0, 4), ElementsAre(0, 9, 36, 81));
}

TEST(ResampleLinear, InterpolatesBetweenNeighbours) {
    // The ratio 2.75625 is 44100 / 16000. Position 2.75625 lies between 4 and 9 at fraction
    // 0.75625, and position 5.5125 lies between 25 and 36 at fraction 0.5125.
    const auto out = resample_linear(x, 2.75625, 3);
    EXPECT_EQ(out[0], 0.0F);
    EXPECT_FLOAT_EQ(out[1], 4.0F + (9.0F - 4.0F) * 0.75625F);
    EXPECT_FLOAT_EQ(out[2], 25.0F + (36.0F - 25.0F) * 0.5125F);
}

TEST(ResampleLinear, UpsamplingFillsMidpointsAndHoldsTheLastSample) {
    const std::vector<float> short_input{0.0F, 2.0F, 4.0F};
    // Positions 0, 0.5, …, 2.5; 2.5 is past the last index 2, so the final value holds at 4.
    EXPECT_THAT(resample_linear(short_input, 0.5, 6), ElementsAre(0, 1, 2, 3, 4, 4));
}

TEST(ResampleLinear, ReadsPastTheEndAsTheLastSample) {
    // Positions 12 and 15 lie past index 9, so both read 81.
    EXPECT_THAT(resample_linear(x, 3.0, 6), ElementsAre(0, 9, 36, 81, 81, 81));
    EXPECT_THAT(resample_linear(std::vector<float>{0.5F}, 2.0, 3), ElementsAre(0.5F, 0.5F, 0.5F));
    EXPECT_THAT(resample_linear(std::vector<float>{}, 3.0, 2), ElementsAre(0, 0));
}

struct CountCase {
    std::string name;
    std::uint64_t samples;
    double ratio;
    std::uint64_t count;
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class ResampledCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ResampledCount, IsTheTruncatedSaturatedQuotient) {
    EXPECT_EQ(resampled_count(GetParam().samples, GetParam().ratio), GetParam().count);
}

// 44100 / 2.75625 and 22050 / 1.378125 both give 16000. A zero ratio saturates to the u64 maximum
// and a negative one gives 0.
INSTANTIATE_TEST_SUITE_P(
    ResampleLinear, ResampledCount,
    ::testing::Values(CountCase{"from_48k", 48000, 3.0, 16000}, CountCase{"from_48k_truncated", 1000, 3.0, 333},
                      CountCase{"from_44k1", 44100, 2.75625, 16000}, CountCase{"from_22k05", 22050, 1.378125, 16000},
                      CountCase{"from_8k", 8000, 0.5, 16000}, CountCase{"zero_ratio_saturates", 10, 0.0,
                                                                         std::numeric_limits<std::uint64_t>::max()},
                      CountCase{"negative_ratio_gives_zero", 10, -1.0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
