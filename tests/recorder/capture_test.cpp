// Records through the system's audio capture (PortAudio on Linux, WASAPI on
// Windows) from a PulseAudio server of the test's own: a null sink plays a
// generated sound and its monitor is the default source.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "recorder/recorder.hpp"
#include "recorder/recording.hpp"
#include "recorder/resample.hpp"
#include "recorder/test_microphone.hpp"
#include "support/eventually.hpp"
#include "support/tone_analysis.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestMicrophone;

constexpr double TONE_HZ = 1000.0;
constexpr double TONE_AMPLITUDE = 0.5;
constexpr std::uint32_t TONE_RATE = 48000;
constexpr double NOISE_AMPLITUDE = 0.4;

// A 48 kHz WAV file of `seconds` of the samples that `at(i)` gives (range -1..1).
template <typename Sample>
std::filesystem::path write_wav(const TempDir& dir, const std::string& name, double seconds, Sample at) {
    testing::WavSpec spec;
    spec.sample_rate = TONE_RATE;
    const auto count = static_cast<std::size_t>(seconds * TONE_RATE);
    for (std::size_t i = 0; i < count; ++i) spec.samples.push_back(static_cast<std::int16_t>(std::lround(at(i) * 32767.0)));
    const auto path = dir / name;
    testing::write_text(path, testing::wav_bytes(spec));
    return path;
}

std::filesystem::path write_tone(const TempDir& dir, double seconds) {
    return write_wav(dir, "tone.wav", seconds, [](std::size_t i) {
        return TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * static_cast<double>(i) / TONE_RATE);
    });
}

// Steady white noise, all that a noise suppressor is there to take away.
std::filesystem::path write_noise(const TempDir& dir, double seconds) {
    std::minstd_rand random(17);
    std::uniform_real_distribution<double> uniform(-NOISE_AMPLITUDE, NOISE_AMPLITUDE);
    return write_wav(dir, "noise.wav", seconds, [&](std::size_t) { return uniform(random); });
}

// The sound's end is still on its way through the server when the player
// returns; waits until the recording holds the sound and, after it, 100 ms of
// quiet.
void wait_for_sound_then_quiet(RecorderState& state) {
    const std::size_t tail = state.sample_rate.load() / 10;
    const auto ended = [&] {
        std::lock_guard lock(state.mutex);
        if (state.samples.size() < tail) return false;
        const auto quiet_from = state.samples.end() - static_cast<std::ptrdiff_t>(tail);
        const bool heard = std::any_of(state.samples.begin(), quiet_from, [](float v) { return std::fabs(v) > 0.1F; });
        double energy = 0;
        for (auto it = quiet_from; it != state.samples.end(); ++it) energy += *it * *it;
        return heard && std::sqrt(energy / static_cast<double>(tail)) < 0.01;
    };
    (void)testing::eventually(ended, 10s, 50ms);
}

// The default microphone, opened for the state, and the log that wrote.
struct OpenedMicrophone {
    std::unique_ptr<platform::InputStream> stream;
    std::string log;
};

OpenedMicrophone open_default_microphone(const std::shared_ptr<RecorderState>& state) {
    ::testing::internal::CaptureStderr();
    auto host = testing::system_audio_host();
    auto stream = host ? open_capture(**host, state, std::nullopt, 300)
                       : std::unexpected(RecorderError{host.error().message});
    std::string log = ::testing::internal::GetCapturedStderr();
    if (!stream) throw std::runtime_error("cannot open the microphone: " + stream.error().message);
    // The stream runs before the sound starts (WASAPI under Wine takes a while).
    const auto delivering = [&] {
        std::lock_guard lock(state->mutex);
        return !state->pre.empty();
    };
    if (!testing::eventually(delivering, 10s, 10ms)) throw std::runtime_error("the microphone delivers nothing");
    return {std::move(*stream), std::move(log)};
}

// The utterance recorded while the server plays the file into the microphone.
std::vector<float> record_while_playing(const TestMicrophone& microphone, RecorderState& state,
                                        const std::filesystem::path& wav) {
    start_recording(state);
    microphone.play(wav);
    wait_for_sound_then_quiet(state);
    return stop_recording(state);
}

TEST(Capture, RecordsThePlayedToneAt16k) {
    TestMicrophone sound;
    const auto tone = write_tone(sound.dir(), 1.0);
    auto state = std::make_shared<RecorderState>();

    const auto microphone = open_default_microphone(state);
    const std::string& log = microphone.log;
    // Only our own line: the sound libraries' chatter stays off the log, and
    // the many channels the server offers are capped at two.
    EXPECT_TRUE(log.starts_with("mic: ")) << log;
    EXPECT_TRUE(log.ends_with(" Hz, 2 ch)\n")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    const auto utterance = record_while_playing(sound, *state, tone);

    const auto seconds = static_cast<double>(utterance.size()) / TARGET_SAMPLE_RATE;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    const auto loud = testing::loud_part(utterance, TARGET_SAMPLE_RATE);
    const double loud_seconds = static_cast<double>(loud.size()) / TARGET_SAMPLE_RATE;
    EXPECT_NEAR(loud_seconds, 1.0, 0.15);
    EXPECT_NEAR(testing::dominant_frequency(loud, TARGET_SAMPLE_RATE), TONE_HZ, 10.0);
    EXPECT_NEAR(testing::rms(loud), TONE_AMPLITUDE / std::numbers::sqrt2, 0.05);
}

// The sound server runs at 48 kHz (on Linux, though ALSA's devices in front
// of it report 44.1 kHz): the microphone is opened at 48 kHz, where noise
// suppression runs, and steady noise comes out far quieter than it went in.
TEST(Capture, RecordsAt48kSoNoiseSuppressionRuns) {
    TestMicrophone sound;
    const auto noise = write_noise(sound.dir(), 1.0);
    auto state = std::make_shared<RecorderState>();
    state->denoise = true;

    const auto microphone = open_default_microphone(state);
    EXPECT_EQ(state->sample_rate.load(), DENOISE_SAMPLE_RATE);
    EXPECT_TRUE(microphone.log.ends_with(" (48000 Hz, 2 ch)\n")) << microphone.log;

    const auto utterance = record_while_playing(sound, *state, noise);

    ASSERT_GT(utterance.size(), TARGET_SAMPLE_RATE / 2);
    // Uniform noise of amplitude a has an RMS of a / sqrt(3), about 0.23.
    EXPECT_LT(testing::rms(utterance), 0.3 * NOISE_AMPLITUDE / std::numbers::sqrt3);
}

TEST(Capture, UnknownDeviceNameFailsTheSetUpWithOnlyItsLine) {
    TestMicrophone sound;
    auto state = std::make_shared<RecorderState>();
    ::testing::internal::CaptureStderr();
    std::vector<std::string> reported;
    auto hold = std::make_shared<CaptureHold>();
    recorder_thread_main(
        testing::system_audio_host, "no such microphone", state, 300,
        [&](std::string reason) { reported.push_back(reason); }, hold);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "audio setup failed: input device not found: no such microphone\n");
    EXPECT_EQ(reported, std::vector<std::string>{"input device not found: no such microphone"});
    EXPECT_EQ(state->sample_rate.load(), 0U);
    EXPECT_TRUE(hold->release(std::chrono::milliseconds(0))) << "the end of the process waits for no stream";
}

}  // namespace
}  // namespace sorvantel
