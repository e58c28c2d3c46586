/*
 * Scales samples from -1..1 up to the 16-bit range, feeds them to a FrameSuppressor in
 * DENOISE_FRAME blocks and scales the output back, clamped. The overload without a suppressor
 * builds a fresh RNNoise state for each call.
 */
#include "recorder/noise_suppression.hpp"

#include <algorithm>
#include <array>

#include "recorder/rnnoise_suppressor.hpp"

namespace sorvantel {
namespace {

// The suppressor works in the 16-bit sample range.
constexpr float SAMPLE_SCALE = 32768.0F;

}  // namespace

std::vector<float> suppress_noise(std::span<const float> samples, FrameSuppressor& suppressor) {
    std::array<float, DENOISE_FRAME> in{};
    std::array<float, DENOISE_FRAME> out{};
    std::vector<float> result;
    result.reserve(samples.size());
    for (std::size_t start = 0; start < samples.size(); start += DENOISE_FRAME) {
        // m is the frame length except for the shorter tail: 1000 samples give frames of 480, 480
        // and 40.
        const std::size_t m = std::min(DENOISE_FRAME, samples.size() - start);
        const auto chunk = samples.subspan(start, m);
        std::transform(chunk.begin(), chunk.end(), in.begin(), [](float x) { return x * SAMPLE_SCALE; });
        // The unused part must be zeroed, since `in` still holds the previous frame's values.
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(m), in.end(), 0.0F);
        suppressor.process_frame(in, out);
        std::transform(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(m), std::back_inserter(result),
                       [](float y) { return std::clamp(y * (1.0F / SAMPLE_SCALE), -1.0F, 1.0F); });
    }
    return result;
}

std::expected<std::vector<float>, std::string> suppress_noise(std::span<const float> samples) {
    // An empty input gives an empty result without creating a suppressor.
    if (samples.empty()) return {};
    auto suppressor = RnnoiseSuppressor::create();
    if (!suppressor) return std::unexpected("cannot allocate the suppressor's state");
    return suppress_noise(samples, *suppressor);
}

}  // namespace sorvantel
