/*
 * Linear-interpolation resampling that brings utterances to the engine's rate, with the output
 * count derived from the input length and the rate ratio.
 */
#include "recorder/resample.hpp"

#include <algorithm>

#include "base/saturating_cast.hpp"

namespace sorvantel {

std::vector<float> resample_linear(std::span<const float> samples, double ratio, std::uint64_t count) {
    if (samples.empty()) return std::vector<float>(count, 0.0F);
    std::vector<float> out(count);
    const std::uint64_t last = samples.size() - 1;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double pos = static_cast<double>(i) * ratio;
        const std::uint64_t k = saturating_cast<std::uint64_t>(pos);
        const std::uint64_t k0 = std::min(k, last);
        // Past the last input, k0 and k1 both clamp to it, so the tail repeats the last sample.
        // For example, with ratio 3 output 2 reads exactly input 6.
        const std::uint64_t k1 = k >= last ? last : k + 1;
        const auto frac = static_cast<float>(pos - static_cast<double>(k));
        out[i] = samples[k0] + (samples[k1] - samples[k0]) * frac;
    }
    return out;
}

std::uint64_t resampled_count(std::uint64_t sample_count, double ratio) {
    return saturating_cast<std::uint64_t>(static_cast<double>(sample_count) / ratio);
}

}  // namespace sorvantel
