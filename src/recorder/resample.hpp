#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorvantel {

// The rate the speech engine takes, in Hz.
inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;

// Linear interpolation without filtering: output i is read at input position
// i × ratio (the input rate over the output rate). Returns exactly `count`
// samples; the last input sample is held past the end. An empty input gives
// `count` zeros.
std::vector<float> resample_linear(std::span<const float> samples, double ratio, std::uint64_t count);

// How many output samples `sample_count` input samples make at `ratio`:
// their count divided by the ratio, truncated and saturated.
std::uint64_t resampled_count(std::uint64_t sample_count, double ratio);

}  // namespace sorvantel
