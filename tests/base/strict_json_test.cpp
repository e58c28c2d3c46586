/*
 * Tests read_json_unsigned. It takes a parsed nlohmann::json value and an inclusive limit, and
 * yields a number only when the JSON was written as a whole, non-negative integer no larger than
 * the limit. Integer text "-0" counts as zero. Text with a fraction or an exponent is refused even
 * when its value is whole, such as 300.0, 3e2 and -0.0. Negatives, strings, booleans and values
 * past the limit are also refused, including one past the uint64 maximum.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/strict_json.hpp"

namespace sorvantel {
namespace {

struct UnsignedCase {
    std::string name;
    friend void PrintTo(const UnsignedCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    // Inclusive upper bound: with U32_MAX, 4294967295 is accepted and 4294967296 gives nullopt.
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
};

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

class ReadJsonUnsigned : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(ReadJsonUnsigned, TakesOnlyWholeNumbersUpToTheLimit) {
    const UnsignedCase& c = GetParam();
    // The text is parsed first, so each case checks how the number was written and not only its
    // value.
    EXPECT_EQ(read_json_unsigned(nlohmann::json::parse(c.text), c.max), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadJsonUnsigned,
    ::testing::Values(UnsignedCase{"zero", "0", U32_MAX, 0}, UnsignedCase{"minus_zero", "-0", U32_MAX, 0},
                      UnsignedCase{"at_limit", "4294967295", U32_MAX, U32_MAX},
                      UnsignedCase{"past_limit", "4294967296", U32_MAX, std::nullopt},
                      UnsignedCase{"u64_max", "18446744073709551615", U64_MAX, U64_MAX},
                      UnsignedCase{"past_u64", "18446744073709551616", U64_MAX, std::nullopt},
                      UnsignedCase{"negative", "-1", U64_MAX, std::nullopt},
                      UnsignedCase{"exponent", "3e2", U64_MAX, std::nullopt},
                      UnsignedCase{"fraction", "300.0", U64_MAX, std::nullopt},
                      UnsignedCase{"minus_zero_float", "-0.0", U64_MAX, std::nullopt},
                      UnsignedCase{"string", "\"7\"", U64_MAX, std::nullopt},
                      UnsignedCase{"boolean", "true", U64_MAX, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
