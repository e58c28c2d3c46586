#pragma once

#include <concepts>
#include <limits>

namespace sorvantel {

// `value` truncated toward zero into `To`, saturating: negative values and
// NaN give 0, values at or past 2^N (N the bits of `To`) give the largest value.
template <std::unsigned_integral To, std::floating_point From>
constexpr To saturating_cast(From value) {
    // 2^N, exact in every floating-point type, unlike the largest value itself.
    constexpr From limit = From{2} * static_cast<From>(To{1} << (std::numeric_limits<To>::digits - 1));
    if (!(value > From{0})) return 0;
    if (value >= limit) return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

}  // namespace sorvantel
