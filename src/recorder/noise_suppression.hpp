#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace sorvantel {

// Samples per suppressor frame: 10 ms at 48 kHz.
inline constexpr std::size_t DENOISE_FRAME = 480;

// Denoises one frame of samples in the 16-bit range (-32768..32767).
class FrameSuppressor {
public:
    virtual ~FrameSuppressor() = default;
    virtual void process_frame(std::span<const float, DENOISE_FRAME> in, std::span<float, DENOISE_FRAME> out) = 0;
};

// Runs the samples (range -1..1) through the suppressor frame by frame; the
// last frame is padded with zeros. Returns as many samples as it was given,
// clamped to -1..1.
std::vector<float> suppress_noise(std::span<const float> samples, FrameSuppressor& suppressor);

// The same with a fresh RNNoise state, so nothing carries over from one
// utterance to the next; an error when the state cannot be allocated.
std::expected<std::vector<float>, std::string> suppress_noise(std::span<const float> samples);

}  // namespace sorvantel
