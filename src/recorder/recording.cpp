#include "recorder/recording.hpp"

#include <utility>

#include "diagnostics/log.hpp"
#include "recorder/noise_suppression.hpp"
#include "recorder/resample.hpp"

namespace sorvantel {
namespace {

// Room made for an utterance before it starts, so that the audio callback
// does not have to grow the list during an ordinary dictation.
constexpr std::uint64_t RESERVED_SECONDS = 20;

template <typename Append>
void mix_down(std::span<const float> interleaved, std::uint16_t channels, Append append) {
    const auto divisor = static_cast<float>(channels);
    const std::size_t frames = interleaved.size() / channels;
    const float* frame = interleaved.data();
    for (std::size_t f = 0; f < frames; ++f, frame += channels) {
        float sum = 0.0F;
        for (std::uint16_t c = 0; c < channels; ++c) sum += frame[c];
        append(sum / divisor);
    }
}

}  // namespace

void on_audio_data(RecorderState& state, std::span<const float> interleaved, std::uint16_t channels) {
    if (channels == 0) return;
    std::lock_guard lock(state.mutex);
    if (state.recording) {
        mix_down(interleaved, channels, [&](float value) { state.samples.push_back(value); });
    } else {
        mix_down(interleaved, channels, [&](float value) { state.pre.push(value); });
    }
}

void start_recording(RecorderState& state) {
    std::vector<float> fresh;
    fresh.reserve(static_cast<std::size_t>(state.sample_rate.load() * RESERVED_SECONDS));
    {
        std::lock_guard lock(state.mutex);
        state.pre.copy_to(fresh);
        state.pre.clear();
        std::swap(state.samples, fresh);
        state.recording = true;
    }
}

void cancel_recording(RecorderState& state) {
    std::vector<float> discarded;
    std::lock_guard lock(state.mutex);
    state.recording = false;
    std::swap(state.samples, discarded);
}

std::vector<float> stop_recording(RecorderState& state) {
    const std::uint32_t rate = state.sample_rate.load();
    std::vector<float> samples;
    {
        std::lock_guard lock(state.mutex);
        state.recording = false;
        std::swap(state.samples, samples);
    }
    // From here on the audio callback fills the pre-buffer again.
    if (rate == DENOISE_SAMPLE_RATE && state.denoise.load()) {
        // Without the suppressor the dictation still goes on, as it was heard.
        if (auto denoised = suppress_noise(samples)) samples = std::move(*denoised);
        else log("noise suppression skipped: {}", denoised.error());
    }
    if (samples.empty() || rate == 0 || rate == TARGET_SAMPLE_RATE) return samples;
    // Slower devices are brought up to 16 kHz the same way faster ones are
    // brought down: the engine takes nothing else.
    const double ratio = static_cast<double>(rate) / TARGET_SAMPLE_RATE;
    return resample_linear(samples, ratio, resampled_count(samples.size(), ratio));
}

}  // namespace sorvantel
