#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_capture.hpp"
#include "recorder/capture_hold.hpp"
#include "recorder/recorder_state.hpp"

namespace sorvantel {

struct RecorderError {
    std::string message;
};

// Opens the audio host the program records with, on the recorder thread.
using OpenAudioHost = std::function<std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError>()>;

// The body of the recorder thread: opens the microphone on the host that
// `open_host` gives and keeps it open for the life of the process, in `hold`
// until the process ends. A device that cannot be opened is reported on
// standard error and to `on_failure` with the reason, `hold` is told that no
// stream will come, and the thread ends.
void recorder_thread_main(OpenAudioHost open_host, std::optional<std::string> device,
                          std::shared_ptr<RecorderState> state, std::uint64_t prebuffer_ms,
                          std::function<void(std::string reason)> on_failure, std::shared_ptr<CaptureHold> hold);

// Opens the device on the host that `open_host` gives and records as
// keep_capture does; returns only when it cannot.
RecorderError run_recorder(const OpenAudioHost& open_host, std::shared_ptr<RecorderState> state,
                           const std::optional<std::string>& device, std::uint64_t prebuffer_ms, CaptureHold& hold);

// Opens the device on `host` and, once the stream runs, logs "mic: open" and
// keeps the stream in `hold` until it is released; then parks the calling
// thread for ever. Returns only when the device cannot be opened.
RecorderError keep_capture(platform::AudioHost& host, const std::shared_ptr<RecorderState>& state,
                           const std::optional<std::string>& device, std::uint64_t prebuffer_ms, CaptureHold& hold);

// Chooses the device (the first input device whose name contains `device`,
// or the default input device), logs it, sets the state's rate and
// pre-buffer size, and returns its running stream, which feeds the state
// until it goes.
std::expected<std::unique_ptr<platform::InputStream>, RecorderError> open_capture(
    platform::AudioHost& host, const std::shared_ptr<RecorderState>& state, const std::optional<std::string>& device,
    std::uint64_t prebuffer_ms);

// The stream's error callback: logs the error and changes nothing.
void on_stream_error(const platform::AudioError& error);

}  // namespace sorvantel
