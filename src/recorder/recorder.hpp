#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_capture.hpp"
#include "recorder/recorder_state.hpp"

namespace sorvantel {

struct RecorderError {
    std::string message;
};

// The body of the recorder thread: opens the microphone and keeps it open for
// the life of the process. A device that cannot be opened is reported on
// standard error and to `on_failure` with the reason, and the thread ends.
void recorder_thread_main(std::optional<std::string> device, std::shared_ptr<RecorderState> state,
                          std::uint64_t prebuffer_ms, std::function<void(std::string reason)> on_failure);

// Opens the device on the system's default audio host and, once the stream
// runs, logs "mic: open" and parks the calling thread for ever; returns only
// when it cannot.
RecorderError run_recorder(std::shared_ptr<RecorderState> state, const std::optional<std::string>& device,
                           std::uint64_t prebuffer_ms);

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
