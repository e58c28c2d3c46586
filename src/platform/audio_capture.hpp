#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvantel::platform {

// An error of the audio capture interface; its message is shown as it is.
struct AudioError {
    std::string message;
};

// How a device is recorded.
struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;

    // The device's name as the interface shows it; a name that cannot be
    // read is an error.
    virtual std::expected<std::string, AudioError> name() const = 0;
    // The configuration to record with: at most two channels, and 48 kHz,
    // the rate of noise suppression, whenever the device takes it (a sound
    // server resamples); otherwise the device's default rate.
    virtual std::expected<InputConfig, AudioError> default_input_config() const = 0;
};

// A running or ready input stream; audio flows from play() until the object goes.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual std::expected<void, AudioError> play() = 0;
};

// Both callbacks run on the interface's own audio thread. The data callback
// gets interleaved 32-bit float samples, one value per channel per frame.
using AudioDataCallback = std::function<void(std::span<const float> interleaved)>;
using AudioErrorCallback = std::function<void(const AudioError& error)>;

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // The input devices in the interface's own order.
    virtual std::expected<std::vector<std::unique_ptr<InputDevice>>, AudioError> input_devices() = 0;
    // The system's default input device, or nothing when there is none.
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
    // A stream of interleaved 32-bit floats with the given configuration and
    // the interface's default buffer size.
    virtual std::expected<std::unique_ptr<InputStream>, AudioError> build_input_stream(
        const InputDevice& device, InputConfig config, AudioDataCallback on_data,
        AudioErrorCallback on_error) = 0;
};

}  // namespace sorvantel::platform
