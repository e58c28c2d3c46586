#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recorder/recorder_state.hpp"

namespace sorvantel {

// The only device rate at which noise suppression runs, in Hz.
inline constexpr std::uint32_t DENOISE_SAMPLE_RATE = 48000;

// The audio callback: mixes each frame of `channels` interleaved values down
// to one and appends it to the utterance while recording, to the pre-buffer
// otherwise. A trailing part shorter than a frame is dropped.
void on_audio_data(RecorderState& state, std::span<const float> interleaved, std::uint16_t channels);

// Starts an utterance with the pre-buffer's contents.
void start_recording(RecorderState& state);

// Ends the utterance and throws its audio away.
void cancel_recording(RecorderState& state);

// Ends the utterance and returns it as mono samples at 16 kHz, noise-suppressed
// first when that is wanted and the device runs at 48 kHz.
std::vector<float> stop_recording(RecorderState& state);

}  // namespace sorvantel
