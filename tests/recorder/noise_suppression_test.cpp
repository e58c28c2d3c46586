/*
 * Tests suppress_noise. A fake FrameSuppressor records each frame it gets and scales it by a gain.
 * This checks cutting into frames of DENOISE_FRAME samples, scaling into the 16-bit range, zero
 * padding of the last frame, scaling back, clamping to -1..1, and trimming the output to the input
 * length. The overload without a suppressor uses RNNoise, and is checked to remove steady noise
 * and to start each call from a fresh state.
 */
#include "recorder/noise_suppression.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "recorder/rnnoise_suppressor.hpp"

namespace sorvantel {
namespace {

// Keeps every input frame and answers with the input times a gain.
class GainSuppressor final : public FrameSuppressor {
public:
    explicit GainSuppressor(float gain) : gain_(gain) {}
    std::vector<std::vector<float>> frames;

    // Keeps a copy of each input frame so tests can see what the framing produced.
    void process_frame(std::span<const float, DENOISE_FRAME> in, std::span<float, DENOISE_FRAME> out) override {
        frames.emplace_back(in.begin(), in.end());
        for (std::size_t i = 0; i < DENOISE_FRAME; ++i) out[i] = in[i] * gain_;
    }

private:
    float gain_;
};

// 1000 samples make frames of 480, 480 and 40, and the last is padded with 440 zeros. Each sample
// is scaled by 32768, so 0.5 becomes 16384. With gain 1 the output is trimmed back to the original
// 1000 values.
TEST(NoiseSuppression, WorksInFramesOf480InThe16BitRangeAndPadsTheLast) {
    GainSuppressor suppressor(1.0F);
    const std::vector<float> samples(1000, 0.5F);
    const auto result = suppress_noise(samples, suppressor);

    ASSERT_EQ(suppressor.frames.size(), 3U);
    for (float v : suppressor.frames[0]) EXPECT_EQ(v, 16384.0F);
    const auto& last = suppressor.frames[2];
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(last[i], 16384.0F) << i;
    for (std::size_t i = 40; i < DENOISE_FRAME; ++i) ASSERT_EQ(last[i], 0.0F) << i;
    EXPECT_EQ(result, samples);
}

// Gain 4 maps 0.1 to 0.4 and -0.2 to -0.8, while 0.5 and -0.5 reach 2.0 and -2.0 and are clamped
// to 1.0 and -1.0.
TEST(NoiseSuppression, ScalesBackAndClampsToTheFloatRange) {
    GainSuppressor suppressor(4.0F);
    const std::vector<float> samples{0.1F, 0.5F, -0.5F, -0.2F};
    const auto result = suppress_noise(samples, suppressor);
    ASSERT_EQ(result.size(), 4U);
    EXPECT_FLOAT_EQ(result[0], 0.4F);
    EXPECT_EQ(result[1], 1.0F);
    EXPECT_EQ(result[2], -1.0F);
    EXPECT_FLOAT_EQ(result[3], -0.8F);
}

// 960 is exactly two frames, so no padded third frame is made; empty input calls the suppressor
// not at all, leaving the count at 2.
TEST(NoiseSuppression, WholeFramesNeedNoPaddingAndNothingGivesNothing) {
    GainSuppressor suppressor(1.0F);
    EXPECT_EQ(suppress_noise(std::vector<float>(960, 0.25F), suppressor).size(), 960U);
    EXPECT_EQ(suppressor.frames.size(), 2U);
    EXPECT_TRUE(suppress_noise(std::vector<float>{}, suppressor).empty());
    EXPECT_EQ(suppressor.frames.size(), 2U);
}

double rms(std::span<const float> samples) {
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Uniform noise of the given amplitude, the same for the same seed.
std::vector<float> white_noise(std::size_t count, float amplitude, std::uint32_t seed) {
    std::vector<float> noise(count);
    for (float& v : noise) {
        // A linear congruential step. seed >> 8 keeps the top 24 bits, and dividing by 2^24 gives
        // [0, 1). After subtracting 0.5 and multiplying, values lie in [-amplitude/2,
        // amplitude/2).
        seed = seed * 1664525U + 1013904223U;
        v = amplitude * (static_cast<float>(seed >> 8) / static_cast<float>(1U << 24) - 0.5F);
    }
    return noise;
}

TEST(NoiseSuppression, RnnoiseRemovesSteadyNoise) {
    // The framing assumes the library's frame size equals DENOISE_FRAME.
    ASSERT_EQ(RnnoiseSuppressor::library_frame_size(), DENOISE_FRAME);
    const auto noise = white_noise(48000, 0.1F, 99);
    const auto cleaned = suppress_noise(noise);
    ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
    ASSERT_EQ(cleaned->size(), noise.size());
    // Past the first half second, in which the network settles.
    const auto tail = std::span(*cleaned).subspan(24000);
    EXPECT_LT(rms(tail), 0.2 * rms(std::span(noise).subspan(24000)));
}

// The network is recurrent: a state kept from the utterance before would
// change what the next one gives.
TEST(NoiseSuppression, EachUtteranceStartsFromAFreshState) {
    const auto utterance = white_noise(4800, 0.1F, 99);
    const auto first = suppress_noise(utterance);
    ASSERT_TRUE(first.has_value()) << first.error();
    // A louder, longer run in between would leave a different recurrent state if one were carried
    // over, so an equal third result shows each call starts afresh.
    ASSERT_TRUE(suppress_noise(white_noise(48000, 0.5F, 7)).has_value());
    EXPECT_EQ(suppress_noise(utterance), first);
}

}  // namespace
}  // namespace sorvantel
