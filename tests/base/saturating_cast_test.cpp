/*
 * Tests saturating_cast from floating point to unsigned integers. NaN and anything below one,
 * including negatives and minus zero, give 0. Fractions truncate toward zero. Anything at or above
 * 2^N, infinity included, clamps to the type's maximum. The boundary cases pin down where clamping
 * begins: 4294967295.5 truncates to 4294967295, which is exactly U32_MAX.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/saturating_cast.hpp"

namespace sorvantel {
namespace {

// CastCase is one named input with the result expected after conversion to To.
template <typename To, typename From>
struct CastCase {
    std::string name;
    From value;
    To expected;
};

template <typename To, typename From>
void expect_casts(const std::vector<CastCase<To, From>>& cases) {
    // The case name is streamed into the failure message, because the cases share one loop and one
    // line.
    for (const auto& c : cases) EXPECT_EQ(saturating_cast<To>(c.value), c.expected) << c.name;
}

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr double DOUBLE_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double DOUBLE_INF = std::numeric_limits<double>::infinity();
constexpr float FLOAT_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float FLOAT_INF = std::numeric_limits<float>::infinity();

TEST(SaturatingCast, DoubleToU32) {
    expect_casts<std::uint32_t, double>({
        {"nan", DOUBLE_NAN, 0},
        {"minus_infinity", -DOUBLE_INF, 0},
        {"negative", -1.0, 0},
        {"minus_zero", -0.0, 0},
        {"zero", 0.0, 0},
        {"below_one", 0.99, 0},
        {"truncates", 1.9, 1},
        {"largest", 4294967295.0, U32_MAX},
        {"just_below_two_to_the_32", 4294967295.5, U32_MAX},
        {"two_to_the_32", 4294967296.0, U32_MAX},
        {"infinity", DOUBLE_INF, U32_MAX},
    });
}

TEST(SaturatingCast, FloatToU32) {
    // A float has 24 mantissa bits, so 4294967040 (2^32 - 256) is the largest float below 2^32 and
    // must convert exactly rather than clamp.
    expect_casts<std::uint32_t, float>({
        {"nan", FLOAT_NAN, 0},
        {"negative", -0.5f, 0},
        {"minus_zero", -0.0f, 0},
        {"truncates", 2.75f, 2},
        {"largest_float_below_two_to_the_32", 4294967040.0f, 4294967040u},
        {"two_to_the_32", 4294967296.0f, U32_MAX},
        {"infinity", FLOAT_INF, U32_MAX},
    });
}

TEST(SaturatingCast, DoubleToU64) {
    // A double has 53 mantissa bits, so 18446744073709549568 (2^64 - 2048) is the largest double
    // below 2^64 and converts exactly; 2^64 itself clamps.
    expect_casts<std::uint64_t, double>({
        {"nan", DOUBLE_NAN, 0},
        {"negative", -1e300, 0},
        {"truncates", 123456.999, 123456},
        {"past_u32", 4294967296.0, 4294967296u},
        {"largest_double_below_two_to_the_64", 18446744073709549568.0, 18446744073709549568u},
        {"two_to_the_64", 18446744073709551616.0, U64_MAX},
        {"huge", 1e300, U64_MAX},
        {"infinity", DOUBLE_INF, U64_MAX},
    });
}

}  // namespace
}  // namespace sorvantel
