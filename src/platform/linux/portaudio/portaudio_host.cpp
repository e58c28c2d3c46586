/*
 * make_audio_host initialises PortAudio, the host lists and picks input devices, and
 * build_input_stream opens a float32 capture stream whose callback hands samples to the caller.
 * Every host, device and stream holds a shared_ptr to one PortAudioLibrary, so Pa_Terminate runs
 * only after the last of them is gone. A device is only a PortAudio index, looked up again on each
 * call. A stream is opened by the host but starts only on play, and a failure after that reaches
 * the caller through the error callback.
 */
#include "platform/linux/portaudio/portaudio_host.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <portaudio.h>

#include "platform/linux/portaudio/quiet_audio_libraries.hpp"

namespace sorvantel::platform {
namespace {

// ALSA's "default" and "pulse" devices report dozens of channels; a voice
// mixed down from all of them would come out far too quiet.
constexpr int MAX_CHANNELS = 2;

// The rate at which noise suppression runs. ALSA's "default" and "pulse"
// devices report 44,100 Hz whatever the sound server runs at, and the server
// resamples to any rate asked for, so this one is asked for first.
constexpr double PREFERRED_SAMPLE_RATE = 48000.0;

// For paUnanticipatedHostError the generic text has no detail, so the host API's own message is
// used when there is one; an empty message falls back to the generic text.
AudioError portaudio_error(PaError error) {
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') {
            return AudioError{info->errorText};
        }
    }
    return AudioError{Pa_GetErrorText(error)};
}

// Interleaved 32-bit floats from the device, at its low input latency.
PaStreamParameters float_input(PaDeviceIndex device, const PaDeviceInfo& info, int channels) {
    return PaStreamParameters{
        .device = device,
        .channelCount = channels,
        .sampleFormat = paFloat32,
        .suggestedLatency = info.defaultLowInputLatency,
        .hostApiSpecificStreamInfo = nullptr,
    };
}

// Keeps PortAudio initialised while any host, device or stream still uses it.
class PortAudioLibrary {
public:
    // The libraries are muted before Pa_Initialize because that is when PortAudio probes ALSA and
    // JACK. An object exists only after a successful Pa_Initialize, so each destructor matches one
    // initialisation.
    static std::expected<std::shared_ptr<PortAudioLibrary>, AudioError> open() {
        quiet_audio_libraries();
        if (PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(portaudio_error(error));
        return std::shared_ptr<PortAudioLibrary>(new PortAudioLibrary());
    }
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
    ~PortAudioLibrary() { Pa_Terminate(); }

private:
    PortAudioLibrary() = default;
};

class PortAudioDevice final : public InputDevice {
public:
    PortAudioDevice(std::shared_ptr<PortAudioLibrary> library, PaDeviceIndex index)
        : library_(std::move(library)), index_(index) {}

    PaDeviceIndex index() const { return index_; }

    std::expected<std::string, AudioError> name() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr || info->name == nullptr) return std::unexpected(AudioError{"device name unavailable"});
        return std::string(info->name);
    }

    std::expected<InputConfig, AudioError> default_input_config() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr) return std::unexpected(portaudio_error(paInvalidDevice));
        if (info->maxInputChannels < 1) return std::unexpected(AudioError{"device has no input channels"});
        // Written as a negated range so that NaN, which fails both comparisons, is rejected too;
        // the upper bound keeps the later cast to uint32 in range.
        if (!(info->defaultSampleRate >= 1.0 && info->defaultSampleRate <= UINT32_MAX)) {
            return std::unexpected(portaudio_error(paInvalidSampleRate));
        }
        // A "default" device reporting 32 channels is opened with 2; a mono microphone stays at 1.
        const int channels = std::min(info->maxInputChannels, MAX_CHANNELS);
        const PaStreamParameters input = float_input(index_, *info, channels);
        // The preferred rate is tried with the same parameters; if it is refused, the device's
        // default is rounded instead, e.g. 44100.0 gives 44100.
        const bool preferred_works = Pa_IsFormatSupported(&input, nullptr, PREFERRED_SAMPLE_RATE) == paFormatIsSupported;
        return InputConfig{
            .channels = static_cast<std::uint16_t>(channels),
            .sample_rate = static_cast<std::uint32_t>(
                std::lround(preferred_works ? PREFERRED_SAMPLE_RATE : info->defaultSampleRate)),
        };
    }

private:
    std::shared_ptr<PortAudioLibrary> library_;
    PaDeviceIndex index_;
};

// What the audio thread needs; owned by the stream, so its address is stable
// for as long as PortAudio may call back.
struct StreamCallbacks {
    AudioDataCallback on_data;
    AudioErrorCallback on_error;
    // Samples per frame, which turns the frame count PortAudio passes into a sample count.
    int channels = 1;
};

int on_portaudio_input(const void* input, void*, unsigned long frame_count, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* user_data) {
    const auto& callbacks = *static_cast<const StreamCallbacks*>(user_data);
    if (input != nullptr) {
        // The input is interleaved, so 256 frames of 2 channels make 512 floats. A null input
        // buffer skips the call.
        callbacks.on_data(std::span(static_cast<const float*>(input), frame_count * callbacks.channels));
    }
    return paContinue;
}

// The callback never ends the stream itself, so a stream that finishes has
// been stopped by PortAudio after a failure of the device.
void on_portaudio_finished(void* user_data) {
    static_cast<const StreamCallbacks*>(user_data)->on_error(AudioError{"the audio stream stopped"});
}

struct StreamCloser {
    void operator()(PaStream* stream) const {
        // The finished callback is cleared first so that closing an active stream is not reported
        // through on_error as a device failure.
        Pa_SetStreamFinishedCallback(stream, nullptr);
        Pa_CloseStream(stream);
    }
};

class PortAudioStream final : public InputStream {
public:
    PortAudioStream(std::shared_ptr<PortAudioLibrary> library, std::unique_ptr<StreamCallbacks> callbacks)
        : library_(std::move(library)), callbacks_(std::move(callbacks)) {}

    // The callbacks go in as PortAudio's user data, which is why they live on the heap and outlast
    // the stream.
    std::expected<void, AudioError> open(const PaStreamParameters& input, double sample_rate) {
        PaStream* raw = nullptr;
        PaError error = Pa_OpenStream(&raw, &input, nullptr, sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                      on_portaudio_input, callbacks_.get());
        if (error != paNoError) return std::unexpected(portaudio_error(error));
        // Taken into stream_ at once, so a failure in the next step still closes the stream.
        stream_.reset(raw);
        error = Pa_SetStreamFinishedCallback(raw, on_portaudio_finished);
        if (error != paNoError) return std::unexpected(portaudio_error(error));
        return {};
    }

    std::expected<void, AudioError> play() override {
        if (PaError error = Pa_StartStream(stream_.get()); error != paNoError) {
            return std::unexpected(portaudio_error(error));
        }
        return {};
    }

private:
    // Declared first so that it goes last, after the stream is closed.
    std::shared_ptr<PortAudioLibrary> library_;
    std::unique_ptr<StreamCallbacks> callbacks_;
    std::unique_ptr<PaStream, StreamCloser> stream_;
};

class PortAudioHost final : public AudioHost {
public:
    explicit PortAudioHost(std::shared_ptr<PortAudioLibrary> library) : library_(std::move(library)) {}

    std::expected<std::vector<std::unique_ptr<InputDevice>>, AudioError> input_devices() override {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PaError code and is reported as such.
        if (count < 0) return std::unexpected(portaudio_error(count));
        std::vector<std::unique_ptr<InputDevice>> devices;
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            // Output-only devices are left out; the indices stay PortAudio's own, so the list can
            // skip numbers, e.g. 0, 2, 5.
            if (info != nullptr && info->maxInputChannels > 0) {
                devices.push_back(std::make_unique<PortAudioDevice>(library_, index));
            }
        }
        return devices;
    }

    std::unique_ptr<InputDevice> default_input_device() override {
        const PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice) return nullptr;
        return std::make_unique<PortAudioDevice>(library_, index);
    }

    std::expected<std::unique_ptr<InputStream>, AudioError> build_input_stream(
        const InputDevice& device, InputConfig config, AudioDataCallback on_data,
        AudioErrorCallback on_error) override {
        // Only devices made by this host carry a PortAudio index, so any other InputDevice is
        // refused as an invalid device.
        const auto* portaudio_device = dynamic_cast<const PortAudioDevice*>(&device);
        if (portaudio_device == nullptr) return std::unexpected(portaudio_error(paInvalidDevice));
        const PaDeviceInfo* info = Pa_GetDeviceInfo(portaudio_device->index());
        if (info == nullptr) return std::unexpected(portaudio_error(paInvalidDevice));

        const PaStreamParameters input = float_input(portaudio_device->index(), *info, config.channels);
        auto stream = std::make_unique<PortAudioStream>(
            library_, std::make_unique<StreamCallbacks>(StreamCallbacks{
                          .on_data = std::move(on_data), .on_error = std::move(on_error), .channels = config.channels}));
        // On failure the half-built stream is destroyed here, closing any opened PaStream before
        // its callbacks are freed.
        if (auto opened = stream->open(input, config.sample_rate); !opened) return std::unexpected(opened.error());
        return stream;
    }

private:
    std::shared_ptr<PortAudioLibrary> library_;
};

}  // namespace

namespace portaudio {

std::expected<std::unique_ptr<AudioHost>, AudioError> make_audio_host() {
    auto library = PortAudioLibrary::open();
    if (!library) return std::unexpected(library.error());
    return std::make_unique<PortAudioHost>(std::move(*library));
}

}  // namespace portaudio

}  // namespace sorvantel::platform
