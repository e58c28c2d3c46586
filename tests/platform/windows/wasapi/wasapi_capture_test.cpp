// Records through WASAPI from the private sound server of scripts/with-pulse:
// the test plays a tone into its null sink and records the sink's monitor,
// the default capture device.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include "platform/audio_capture.hpp"
#include "platform/windows/wasapi/wasapi_host.hpp"
#include "support/eventually.hpp"
#include "support/tone_analysis.hpp"
#include "support/wav_bytes.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

constexpr double TONE_HZ = 1000.0;
constexpr double TONE_AMPLITUDE = 0.5;
constexpr double TONE_SECONDS = 1.0;
// The tone is 1 s of 1 kHz at half of full scale, and 48 kHz is also the rate expected of the
// default device.
constexpr std::uint32_t RATE = 48000;

// What the stream delivered, mixed to mono, and the errors it reported.
class Recording {
public:
    // Averages each frame of `channels` interleaved samples into one mono sample and drops a
    // trailing partial frame; stereo {0.2, 0.4, 1.0} gives only 0.3.
    void add(std::span<const float> interleaved, std::size_t channels) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i + channels <= interleaved.size(); i += channels) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i + c];
            samples_.push_back(sum / static_cast<float>(channels));
        }
    }
    void fail(const platform::AudioError& error) {
        std::lock_guard lock(mutex_);
        errors_.push_back(error.message);
    }
    // Returns a copy taken under the lock, so the test can read while the stream's callback keeps
    // adding.
    std::vector<float> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<std::string> errors_;
};

// Members are destroyed in reverse order, so the stream goes before the device and the host.
struct Capture {
    std::unique_ptr<platform::AudioHost> host;
    std::unique_ptr<platform::InputDevice> device;
    platform::InputConfig config;
    std::unique_ptr<platform::InputStream> stream;
};

// Each failing step throws its message, which fails the calling test.
Capture start_default_capture(Recording& recording) {
    Capture capture;
    auto host = platform::wasapi::make_audio_host();
    if (!host) throw std::runtime_error(host.error().message);
    capture.host = std::move(*host);
    capture.device = capture.host->default_input_device();
    if (!capture.device) throw std::runtime_error("no default input device");
    auto config = capture.device->default_input_config();
    if (!config) throw std::runtime_error(config.error().message);
    capture.config = *config;
    // The channel count is captured by value, while the recording is captured by reference and
    // must outlive the stream.
    const std::size_t channels = config->channels;
    auto stream = capture.host->build_input_stream(
        *capture.device, *config, [&recording, channels](std::span<const float> data) { recording.add(data, channels); },
        [&recording](const platform::AudioError& error) { recording.fail(error); });
    if (!stream) throw std::runtime_error(stream.error().message);
    capture.stream = std::move(*stream);
    if (auto played = capture.stream->play(); !played) throw std::runtime_error(played.error().message);
    return capture;
}

std::string tone_wav() {
    testing::WavSpec spec;
    spec.sample_rate = RATE;
    const auto count = static_cast<std::size_t>(TONE_SECONDS * RATE);
    for (std::size_t i = 0; i < count; ++i) {
        // At 48 kHz a 1 kHz cycle spans 48 samples, and the peak of 0.5 becomes lround(16383.5) =
        // 16384.
        const double x = TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * static_cast<double>(i) / RATE);
        spec.samples.push_back(static_cast<std::int16_t>(std::lround(x * 32767.0)));
    }
    return testing::wav_bytes(spec);
}

// The tone's end is still on its way through the server when the player
// returns; true once the newest 100 ms recorded are silent.
bool quiet_tail(const Recording& recording) {
    const auto samples = recording.samples();
    // 4800 samples are the newest 100 ms at 48 kHz, and their RMS must be below 0.01.
    constexpr std::size_t tail = RATE / 10;
    return samples.size() >= tail && testing::rms(std::span(samples).last(tail)) < 0.01;
}

TEST(WasapiCapture, RecordsThePlayedToneFromTheDefaultDevice) {
    Recording recording;
    auto capture = start_default_capture(recording);
    EXPECT_EQ(capture.config.channels, 2);
    EXPECT_EQ(capture.config.sample_rate, RATE);
    // The stream runs before the tone starts.
    ASSERT_TRUE(testing::eventually([&] { return !recording.samples().empty(); }, 10s, 10ms));

    const std::string wav = tone_wav();
    // SND_MEMORY makes the string's bytes count as the WAV image itself, SND_SYNC returns only
    // after playback, and SND_NODEFAULT stops a fallback sound.
    ASSERT_TRUE(::PlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), nullptr, SND_MEMORY | SND_SYNC | SND_NODEFAULT));
    const auto tone_recorded = [&] {
        return quiet_tail(recording) && !testing::loud_part(recording.samples(), RATE).empty();
    };
    ASSERT_TRUE(testing::eventually(tone_recorded, 10s, 50ms));
    // Stopping the stream first keeps the samples from changing during the checks.
    capture.stream.reset();

    const auto loud = testing::loud_part(recording.samples(), RATE);
    // The loud part must last one second within 0.15 s. A sine of amplitude 0.5 has an RMS of
    // 0.5/√2 ≈ 0.354.
    EXPECT_NEAR(static_cast<double>(loud.size()) / RATE, TONE_SECONDS, 0.15);
    EXPECT_NEAR(testing::dominant_frequency(loud, RATE), TONE_HZ, 10.0);
    EXPECT_NEAR(testing::rms(loud), TONE_AMPLITUDE / std::numbers::sqrt2, 0.05);
    EXPECT_TRUE(recording.errors().empty());
}

TEST(WasapiCapture, ListsTheDefaultDeviceByName) {
    auto host = platform::wasapi::make_audio_host();
    ASSERT_TRUE(host.has_value()) << host.error().message;
    auto device = (*host)->default_input_device();
    ASSERT_NE(device, nullptr);
    auto name = device->name();
    ASSERT_TRUE(name.has_value()) << name.error().message;
    EXPECT_FALSE(name->empty());
    auto devices = (*host)->input_devices();
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    std::vector<std::string> names;
    for (const auto& listed : *devices) names.push_back(listed->name().value_or("(unreadable)"));
    EXPECT_NE(std::ranges::find(names, *name), names.end()) << *name;
}

// The Windows path of a file that scripts/with-pulse watches (Wine's drive Z:
// is the Unix root).
std::filesystem::path stop_file() {
    const char* unix_path = std::getenv("SORVANTEL_PULSE_STOP");
    if (unix_path == nullptr) throw std::runtime_error("not run through scripts/with-pulse");
    // A Unix path such as /tmp/x/stop becomes Z:\tmp\x\stop.
    std::string path = std::string("Z:") + unix_path;
    std::ranges::replace(path, '/', '\\');
    return path;
}

TEST(WasapiCapture, ADeviceThatGoesAwayIsReportedOnce) {
    Recording recording;
    auto capture = start_default_capture(recording);
    ASSERT_TRUE(testing::eventually([&] { return !recording.samples().empty(); }, 10s, 10ms));
    // Writing to the watched file makes the sound server go away under the running stream.
    std::ofstream(stop_file()).put('\n');
    ASSERT_TRUE(testing::eventually([&] { return !recording.errors().empty(); }, 20s, 20ms));
    capture.stream.reset();
    // Even after waiting past the first error, exactly one report is expected, with the fixed
    // prefix.
    EXPECT_EQ(recording.errors().size(), 1U);
    EXPECT_TRUE(recording.errors().front().starts_with("the audio stream stopped: ")) << recording.errors().front();
}

}  // namespace
}  // namespace sorvantel
