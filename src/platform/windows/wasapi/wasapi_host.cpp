/*
 * Captures microphone input on Windows through WASAPI shared mode. WasapiHost lists capture
 * endpoints through the device enumerator and wraps each one as a WasapiDevice. build_input_stream
 * activates an audio client on the device and sets it up for 32-bit float at the requested rate
 * and channel count, with event callbacks. It hands the client, its capture service and two events
 * to a WasapiStream, whose play starts the client and a thread that delivers each packet to
 * on_data until stopped or failed. Every host, device and stream holds the shared COM apartment.
 */
#include "platform/windows/wasapi/wasapi_host.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>
#include <initguid.h>
#include <audioclient.h>
#include <avrt.h>
#include <functiondiscoverykeys_devpkey.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "base/windows/com_apartment.hpp"
#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"

namespace sorvantel::platform {
namespace {

using Microsoft::WRL::ComPtr;
using windows::UniqueHandle;

// A voice mixed down from more channels than these would come out too quiet.
constexpr WORD MAX_CHANNELS = 2;

// The rate of noise suppression; the audio engine converts from the device's
// own rate to it.
constexpr DWORD PREFERRED_SAMPLE_RATE = 48000;

// How often a capture thread that hears nothing asks whether its device is
// still there: a device that goes away may simply stop signalling.
constexpr DWORD DEVICE_CHECK_MS = 500;

constexpr WORD FLOAT_BITS = 32;

// Shared mode, woken by the engine for each period; any channel count and
// rate, converted by the engine from its own mix format.
constexpr DWORD STREAM_FLAGS = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                               AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_NOPERSIST;

// The audio client's codes have no system message.
std::string_view known_description(HRESULT result) {
    // Any other code gives an empty description, which is passed on to hresult_text.
    switch (result) {
    case AUDCLNT_E_DEVICE_INVALIDATED: return "the audio device was removed or disabled";
    case AUDCLNT_E_DEVICE_IN_USE: return "the audio device is in use by another program";
    case AUDCLNT_E_SERVICE_NOT_RUNNING: return "the Windows audio service is not running";
    case AUDCLNT_E_UNSUPPORTED_FORMAT: return "the audio device does not take this format";
    default: return {};
    }
}

// Messages read "what: description", for example "cannot open the audio stream: the audio device
// is in use by another program".
AudioError wasapi_error(std::string_view what, HRESULT result) {
    return AudioError{std::string(what) + ": " + windows::hresult_text(result, known_description(result))};
}

// The process's multithreaded COM apartment, kept alive while any host,
// device or stream uses it, so every thread, ours and the caller's, may use
// the audio objects without initialising COM itself.
using SharedApartment = std::shared_ptr<const windows::ComApartment>;

// Initialises the PROPVARIANT on construction and clears it on destruction, which frees a string
// it holds, such as the friendly name. Copying is deleted so the value is never cleared twice.
class PropVariant {
public:
    PropVariant() { ::PropVariantInit(&value_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { ::PropVariantClear(&value_); }
    PROPVARIANT* get() { return &value_; }
    const PROPVARIANT& operator*() const { return value_; }

private:
    PROPVARIANT value_;
};

// Each call activates a fresh client. It is used both to read the mix format and to build a
// stream.
std::expected<ComPtr<IAudioClient>, AudioError> activate_client(IMMDevice& device) {
    ComPtr<IAudioClient> client;
    if (HRESULT result = device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                         reinterpret_cast<void**>(client.GetAddressOf()));
        FAILED(result)) {
        return std::unexpected(wasapi_error("cannot open the audio device", result));
    }
    return client;
}

class WasapiDevice final : public InputDevice {
public:
    WasapiDevice(SharedApartment com, ComPtr<IMMDevice> device)
        : com_(std::move(com)), device_(std::move(device)) {}

    IMMDevice& device() const { return *device_.Get(); }

    std::expected<std::string, AudioError> name() const override {
        ComPtr<IPropertyStore> properties;
        if (HRESULT result = device_->OpenPropertyStore(STGM_READ, &properties); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot read the device's name", result));
        }
        PropVariant value;
        if (HRESULT result = properties->GetValue(PKEY_Device_FriendlyName, value.get()); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot read the device's name", result));
        }
        // Only a non-null wide string is accepted; a property of any other type counts as no name.
        if ((*value).vt != VT_LPWSTR || (*value).pwszVal == nullptr) {
            return std::unexpected(AudioError{"the device has no name"});
        }
        auto name = windows::to_utf8((*value).pwszVal);
        if (!name) return std::unexpected(AudioError{"the device's name is not valid Unicode"});
        return *name;
    }

    // The mix format supplies only the channel count: for example, 6 channels at 44100 Hz become 2
    // channels at 48000 Hz, and mono stays 1. The rate is always 48000, because the engine
    // converts the rate.
    std::expected<InputConfig, AudioError> default_input_config() const override {
        auto client = activate_client(*device_.Get());
        if (!client) return std::unexpected(client.error());
        WAVEFORMATEX* raw = nullptr;
        if (HRESULT result = (*client)->GetMixFormat(&raw); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot read the device's format", result));
        }
        // GetMixFormat allocates the format with CoTaskMemAlloc, and the wrapper frees it on every
        // return path.
        const windows::UniqueCoTaskMemory<WAVEFORMATEX> mix(raw);
        if (mix->nChannels < 1) return std::unexpected(AudioError{"device has no input channels"});
        return InputConfig{.channels = std::min(mix->nChannels, MAX_CHANNELS), .sample_rate = PREFERRED_SAMPLE_RATE};
    }

private:
    SharedApartment com_;
    ComPtr<IMMDevice> device_;
};

// Interleaved 32-bit floats, front left and right (or front centre alone).
WAVEFORMATEXTENSIBLE float_format(InputConfig config) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = config.channels;
    format.Format.nSamplesPerSec = config.sample_rate;
    format.Format.wBitsPerSample = FLOAT_BITS;
    // For stereo, the block is 2 × 32 / 8 = 8 bytes per frame, so nAvgBytesPerSec is 48000 × 8 =
    // 384000.
    format.Format.nBlockAlign = static_cast<WORD>(config.channels * FLOAT_BITS / 8);
    format.Format.nAvgBytesPerSec = config.sample_rate * format.Format.nBlockAlign;
    // cbSize counts the extension bytes after WAVEFORMATEX: the valid-bits field, the channel mask
    // and the subformat GUID.
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = FLOAT_BITS;
    // One channel maps to front centre; any other count is given the front left and right mask.
    format.dwChannelMask = config.channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return format;
}

class WasapiStream final : public InputStream {
public:
    WasapiStream(SharedApartment com, ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture,
                 UniqueHandle ready, UniqueHandle stop, std::size_t channels, AudioDataCallback on_data,
                 AudioErrorCallback on_error)
        : com_(std::move(com)),
          client_(std::move(client)),
          capture_(std::move(capture)),
          ready_(std::move(ready)),
          stop_(std::move(stop)),
          channels_(channels),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    WasapiStream(const WasapiStream&) = delete;
    WasapiStream& operator=(const WasapiStream&) = delete;

    ~WasapiStream() override {
        ::SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
        client_->Stop();
        // The driver's stream, and any thread of its own that serves it, goes
        // with the last reference, before the event it signals is closed.
        capture_.Reset();
        client_.Reset();
    }

    std::expected<void, AudioError> play() override {
        // A second play does nothing. Because thread_ is joined only in the destructor, this also
        // holds after the thread has ended on an error.
        if (thread_.joinable()) return {};
        if (HRESULT result = client_->Start(); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot start the audio stream", result));
        }
        try {
            // The thread uses this; the destructor joins it before any member is destroyed.
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& error) {
            // Undoes Start so the client is not left running without a reader.
            client_->Stop();
            return std::unexpected(AudioError{std::string("cannot start the audio thread: ") + error.what()});
        }
        return {};
    }

private:
    void run() {
        // Audio priority, so a busy machine does not make us drop packets.
        DWORD task_index = 0;
        // On failure this returns null and capture runs at normal priority; the revert below runs
        // only when it succeeded.
        HANDLE task = ::AvSetMmThreadCharacteristicsW(L"Audio", &task_index);
        // Stop comes first: when both events are signalled, WaitForMultipleObjects reports the
        // lowest index, so a stop request wins over pending data.
        const std::array<HANDLE, 2> wake{stop_.get(), ready_.get()};
        for (;;) {
            const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(wake.size()), wake.data(), FALSE, DEVICE_CHECK_MS);
            if (woken == WAIT_OBJECT_0) break;
            if (woken == WAIT_FAILED) {
                on_error_(AudioError{"the audio stream stopped: " + windows::last_error_text()});
                break;
            }
            HRESULT result = check_device();
            // A timeout only checks the device. A ready signal checks the device and then drains
            // every waiting packet.
            if (SUCCEEDED(result) && woken != WAIT_TIMEOUT) result = deliver_packets();
            if (FAILED(result)) {
                on_error_(wasapi_error("the audio stream stopped", result));
                break;
            }
        }
        if (task != nullptr) ::AvRevertMmThreadCharacteristics(task);
    }

    // Fails once the device is gone, also where the packet queue of a lost
    // device just stays empty.
    HRESULT check_device() {
        UINT32 waiting = 0;
        return client_->GetCurrentPadding(&waiting);
    }

    HRESULT deliver_packets() {
        for (;;) {
            UINT32 waiting = 0;
            // The ready event is auto-reset and one signal may cover several packets, so the loop
            // drains until none is waiting. It returns S_OK when the queue is empty, or the
            // failure code.
            if (HRESULT result = capture_->GetNextPacketSize(&waiting); FAILED(result) || waiting == 0) return result;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            HRESULT result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(result)) return result;
            // AUDCLNT_S_BUFFER_EMPTY is a success code with no buffer taken, so nothing is
            // released.
            if (result == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
            // Samples are frames × channels: 480 stereo frames, 10 ms at 48 kHz, give 960 floats.
            const std::size_t count = static_cast<std::size_t>(frames) * channels_;
            if (count > 0) {
                // Data flagged silent must not be read, so the same number of zeros is delivered
                // from a buffer that is reused between packets.
                if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
                    silence_.assign(count, 0.0f);
                    on_data_(silence_);
                } else {
                    // The span points into the engine's buffer and is valid only during the
                    // callback, because the buffer is released right after.
                    on_data_(std::span(reinterpret_cast<const float*>(data), count));
                }
            }
            if (result = capture_->ReleaseBuffer(frames); FAILED(result)) return result;
        }
    }

    SharedApartment com_;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> capture_;
    UniqueHandle ready_;
    UniqueHandle stop_;
    std::size_t channels_;
    AudioDataCallback on_data_;
    AudioErrorCallback on_error_;
    std::vector<float> silence_;
    std::thread thread_;
};

class WasapiHost final : public AudioHost {
public:
    WasapiHost(SharedApartment com, ComPtr<IMMDeviceEnumerator> enumerator)
        : com_(std::move(com)), enumerator_(std::move(enumerator)) {}

    std::expected<std::vector<std::unique_ptr<InputDevice>>, AudioError> input_devices() override {
        ComPtr<IMMDeviceCollection> collection;
        // Only active endpoints are listed; disabled and unplugged ones are left out.
        if (HRESULT result = enumerator_->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection);
            FAILED(result)) {
            return std::unexpected(wasapi_error("cannot list the audio devices", result));
        }
        UINT count = 0;
        if (HRESULT result = collection->GetCount(&count); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot list the audio devices", result));
        }
        std::vector<std::unique_ptr<InputDevice>> devices;
        for (UINT index = 0; index < count; ++index) {
            ComPtr<IMMDevice> device;
            // An endpoint that cannot be fetched is skipped without failing the list.
            if (SUCCEEDED(collection->Item(index, &device))) {
                devices.push_back(std::make_unique<WasapiDevice>(com_, std::move(device)));
            }
        }
        return devices;
    }

    std::unique_ptr<InputDevice> default_input_device() override {
        ComPtr<IMMDevice> device;
        // Asks for the console-role default; returns null when there is no default capture device.
        if (FAILED(enumerator_->GetDefaultAudioEndpoint(eCapture, eConsole, &device))) return nullptr;
        return std::make_unique<WasapiDevice>(com_, std::move(device));
    }

    std::expected<std::unique_ptr<InputStream>, AudioError> build_input_stream(
        const InputDevice& device, InputConfig config, AudioDataCallback on_data,
        AudioErrorCallback on_error) override {
        // A device from another host cannot be opened here and is refused.
        const auto* wasapi_device = dynamic_cast<const WasapiDevice*>(&device);
        if (wasapi_device == nullptr) return std::unexpected(AudioError{"not a device of this audio host"});
        if (config.channels < 1 || config.sample_rate < 1) {
            return std::unexpected(AudioError{"an audio stream needs at least one channel and a sample rate"});
        }
        auto client = activate_client(wasapi_device->device());
        if (!client) return std::unexpected(client.error());
        const WAVEFORMATEXTENSIBLE format = float_format(config);
        // A buffer duration of 0 takes the engine's default.
        if (HRESULT result = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, STREAM_FLAGS, 0, 0,
                                                   reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
            FAILED(result)) {
            return std::unexpected(wasapi_error("cannot open the audio stream", result));
        }
        // ready is auto-reset, so each wait consumes one signal; stop is manual-reset, so it stays
        // signalled once set.
        UniqueHandle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!ready || !stop) return std::unexpected(AudioError{windows::last_error_text()});
        // The event is registered after Initialize and before Start, which play calls later.
        if (HRESULT result = (*client)->SetEventHandle(ready.get()); FAILED(result)) {
            return std::unexpected(wasapi_error("cannot open the audio stream", result));
        }
        ComPtr<IAudioCaptureClient> capture;
        if (HRESULT result = (*client)->GetService(__uuidof(IAudioCaptureClient),
                                                   reinterpret_cast<void**>(capture.GetAddressOf()));
            FAILED(result)) {
            return std::unexpected(wasapi_error("cannot open the audio stream", result));
        }
        return std::make_unique<WasapiStream>(com_, std::move(*client), std::move(capture), std::move(ready),
                                              std::move(stop), config.channels, std::move(on_data),
                                              std::move(on_error));
    }

private:
    SharedApartment com_;
    ComPtr<IMMDeviceEnumerator> enumerator_;
};

}  // namespace

namespace wasapi {

std::expected<std::unique_ptr<AudioHost>, AudioError> make_audio_host() {
    // The apartment is moved into a shared_ptr, and every device and stream the host creates
    // copies it.
    auto com = windows::ComApartment::keep_multithreaded();
    if (!com) return std::unexpected(wasapi_error("cannot start COM", com.error()));
    ComPtr<IMMDeviceEnumerator> enumerator;
    // The enumerator is created only after COM is initialised on this thread's multithreaded
    // apartment.
    if (HRESULT result = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                            IID_PPV_ARGS(&enumerator));
        FAILED(result)) {
        return std::unexpected(wasapi_error("cannot reach the audio service", result));
    }
    return std::make_unique<WasapiHost>(std::make_shared<const windows::ComApartment>(std::move(*com)),
                                        std::move(enumerator));
}

}  // namespace wasapi

}  // namespace sorvantel::platform
