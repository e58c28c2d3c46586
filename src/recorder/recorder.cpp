/*
 * Opens and holds the microphone for the recorder thread. recorder_thread_main opens the host, and
 * keep_capture opens the chosen device through open_capture, hands the running stream to the
 * CaptureHold and then parks the thread. Only a failure returns, and on that path the hold is told
 * to give up and the reason is reported. The stream's data callback feeds the shared
 * RecorderState, while stream errors are only logged.
 */
#include "recorder/recorder.hpp"

#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "diagnostics/log.hpp"
#include "recorder/recording.hpp"

namespace sorvantel {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // On overflow the product saturates instead of wrapping, so a huge prebuffer_ms yields a huge
    // capacity, not a small one.
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product;
}

std::expected<std::unique_ptr<platform::InputDevice>, RecorderError> choose_device(
    platform::AudioHost& host, const std::optional<std::string>& wanted) {
    // With no wanted name the host's default input device is used, and having no default is an
    // error.
    if (!wanted) {
        auto device = host.default_input_device();
        if (!device) return std::unexpected(RecorderError{"no default input device"});
        return device;
    }
    auto devices = host.input_devices();
    if (!devices) return std::unexpected(RecorderError{devices.error().message});
    // Devices are tried in the host's order, and one whose name cannot be read is skipped.
    for (auto& device : *devices) {
        // Exact bytes, anywhere in the name; an empty name matches the first.
        if (auto name = device->name(); name && name->find(*wanted) != std::string::npos) {
            return std::move(device);
        }
    }
    return std::unexpected(RecorderError{fmt::format("input device not found: {}", *wanted)});
}

}  // namespace

std::expected<std::unique_ptr<platform::InputStream>, RecorderError> open_capture(
    platform::AudioHost& host, const std::shared_ptr<RecorderState>& state, const std::optional<std::string>& device,
    std::uint64_t prebuffer_ms) {
    auto chosen = choose_device(host, device);
    if (!chosen) return std::unexpected(chosen.error());
    auto config = (*chosen)->default_input_config();
    if (!config) return std::unexpected(RecorderError{config.error().message});
    const std::string name = (*chosen)->name().value_or("");
    log("mic: {} ({} Hz, {} ch)", name, config->sample_rate, config->channels);

    // The rate is stored before the stream is built and played, so it is known before any audio
    // arrives.
    state->sample_rate.store(config->sample_rate);
    {
        std::lock_guard lock(state->mutex);
        // Capacity in samples: 300 ms at 48000 Hz gives 300 × 48000 / 1000 = 14400. It is set
        // under the mutex because the ring is shared with the callback.
        state->pre.set_capacity(saturating_mul(prebuffer_ms, config->sample_rate) / 1000);
    }

    // The channel count is captured by value, so the callback can mix frames down without the
    // config.
    const std::uint16_t channels = config->channels;
    auto stream = host.build_input_stream(
        **chosen, *config,
        [state, channels](std::span<const float> interleaved) { on_audio_data(*state, interleaved, channels); },
        on_stream_error);
    if (!stream) return std::unexpected(RecorderError{stream.error().message});
    if (auto played = (*stream)->play(); !played) return std::unexpected(RecorderError{played.error().message});
    return std::move(*stream);
}

RecorderError keep_capture(platform::AudioHost& host, const std::shared_ptr<RecorderState>& state,
                           const std::optional<std::string>& device, std::uint64_t prebuffer_ms, CaptureHold& hold) {
    auto stream = open_capture(host, state, device, prebuffer_ms);
    if (!stream) return stream.error();
    // Sound from now on is kept, in the pre-buffer or the utterance; what came
    // before the stream ran is lost.
    log("mic: open");
    // The stream and the device stay open until the process ends.
    hold.keep(std::move(*stream));
    // keep() returns only after the stream has been released at process end. The thread then
    // sleeps, because a return from here means failure to the caller.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

RecorderError run_recorder(const OpenAudioHost& open_host, std::shared_ptr<RecorderState> state,
                           const std::optional<std::string>& device, std::uint64_t prebuffer_ms, CaptureHold& hold) {
    auto host = open_host();
    if (!host) return RecorderError{host.error().message};
    return keep_capture(**host, state, device, prebuffer_ms, hold);
}

void recorder_thread_main(OpenAudioHost open_host, std::optional<std::string> device,
                          std::shared_ptr<RecorderState> state, std::uint64_t prebuffer_ms,
                          std::function<void(std::string reason)> on_failure, std::shared_ptr<CaptureHold> hold) {
    RecorderError error = run_recorder(open_host, std::move(state), device, prebuffer_ms, *hold);
    // This is reached only when no stream was kept, so a later release() does not wait out its
    // limit.
    hold->give_up();
    log("audio setup failed: {}", error.message);
    if (on_failure) on_failure(std::move(error.message));
}

void on_stream_error(const platform::AudioError& error) {
    log("audio stream error: {}", error.message);
}

}  // namespace sorvantel
