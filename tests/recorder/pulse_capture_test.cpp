// Records through PortAudio from a PulseAudio server of the test's own: a
// null sink plays a generated tone and its monitor is the default source.

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "recorder/recorder.hpp"
#include "recorder/recording.hpp"
#include "recorder/resample.hpp"
#include "support/background_program.hpp"
#include "support/eventually.hpp"
#include "support/tone_analysis.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProgram;
using testing::ScopedEnv;
using testing::TempDir;

constexpr double TONE_HZ = 1000.0;
constexpr double TONE_AMPLITUDE = 0.5;
constexpr std::uint32_t TONE_RATE = 48000;
constexpr double NOISE_AMPLITUDE = 0.4;

// A private sound server, reached only through the variables it sets; its
// own files stay in a temporary folder.
class PulseServer {
public:
    PulseServer()
        : home_("HOME", dir_.path().string()),
          runtime_("XDG_RUNTIME_DIR", dir_.path().string()),
          pulse_runtime_("PULSE_RUNTIME_PATH", (dir_ / "pulse").string()),
          server_("PULSE_SERVER", "unix:" + (dir_ / "native").string()),
          client_config_("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string()) {
        testing::write_text(dir_ / "client.conf", "autospawn = no\n");
        server_process_.emplace(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "native").string(), "-L",
            "module-null-sink sink_name=probe channels=1 rate=48000"});
        if (!testing::eventually([] { return testing::run_program({"/usr/bin/pactl", "info"}).exit_code == 0; }, 15s,
                                 50ms))
            throw std::runtime_error("the sound server did not come up");
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv home_, runtime_, pulse_runtime_, server_, client_config_;
    std::optional<BackgroundProgram> server_process_;
};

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

// The tone's end is still on its way through the server when the player
// returns; waits until the newest 100 ms recorded are silent.
void wait_for_quiet_tail(RecorderState& state) {
    const std::size_t tail = state.sample_rate.load() / 10;
    const auto quiet = [&] {
        std::lock_guard lock(state.mutex);
        if (state.samples.size() < tail) return false;
        double energy = 0;
        for (auto it = state.samples.end() - static_cast<std::ptrdiff_t>(tail); it != state.samples.end(); ++it) {
            energy += *it * *it;
        }
        return std::sqrt(energy / static_cast<double>(tail)) < 0.01;
    };
    // The first look, too, comes a step after the player has returned.
    std::this_thread::sleep_for(50ms);
    (void)testing::eventually(quiet, 10s, 50ms);
}

// The default microphone, opened for the state, and the log that wrote.
struct OpenedMicrophone {
    std::unique_ptr<platform::InputStream> stream;
    std::string log;
};

OpenedMicrophone open_default_microphone(const std::shared_ptr<RecorderState>& state) {
    ::testing::internal::CaptureStderr();
    auto host = platform::default_audio_host();
    auto stream = host ? open_capture(**host, state, std::nullopt, 300)
                       : std::unexpected(RecorderError{host.error().message});
    std::string log = ::testing::internal::GetCapturedStderr();
    if (!stream) throw std::runtime_error("cannot open the microphone: " + stream.error().message);
    return {std::move(*stream), std::move(log)};
}

// The utterance recorded while the server plays the file into the microphone.
std::vector<float> record_while_playing(RecorderState& state, const std::filesystem::path& wav) {
    start_recording(state);
    const auto played = testing::run_program({"/usr/bin/paplay", "--device=probe", wav.string()});
    if (played.exit_code != 0) throw std::runtime_error("paplay failed: " + played.err);
    wait_for_quiet_tail(state);
    return stop_recording(state);
}

TEST(PulseCapture, RecordsThePlayedToneAt16k) {
    PulseServer pulse;
    const auto tone = write_tone(pulse.dir(), 1.0);
    auto state = std::make_shared<RecorderState>();

    const auto microphone = open_default_microphone(state);
    const std::string& log = microphone.log;
    // Only our own line: the sound libraries' chatter stays off the log, and
    // the many channels the server offers are capped at two.
    EXPECT_TRUE(log.starts_with("mic: ")) << log;
    EXPECT_TRUE(log.ends_with(" Hz, 2 ch)\n")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    const auto utterance = record_while_playing(*state, tone);

    const auto seconds = static_cast<double>(utterance.size()) / TARGET_SAMPLE_RATE;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    const auto loud = testing::loud_part(utterance, TARGET_SAMPLE_RATE);
    const double loud_seconds = static_cast<double>(loud.size()) / TARGET_SAMPLE_RATE;
    EXPECT_NEAR(loud_seconds, 1.0, 0.15);
    EXPECT_NEAR(testing::dominant_frequency(loud, TARGET_SAMPLE_RATE), TONE_HZ, 10.0);
    EXPECT_NEAR(testing::rms(loud), TONE_AMPLITUDE / std::numbers::sqrt2, 0.05);
}

// The sound server runs at 48 kHz, though ALSA's devices in front of it
// report 44.1 kHz: the microphone is opened at 48 kHz, where noise
// suppression runs, and steady noise comes out far quieter than it went in.
TEST(PulseCapture, RecordsAt48kSoNoiseSuppressionRuns) {
    PulseServer pulse;
    const auto noise = write_noise(pulse.dir(), 1.0);
    auto state = std::make_shared<RecorderState>();
    state->denoise = true;

    const auto microphone = open_default_microphone(state);
    EXPECT_EQ(state->sample_rate.load(), DENOISE_SAMPLE_RATE);
    EXPECT_TRUE(microphone.log.ends_with(" (48000 Hz, 2 ch)\n")) << microphone.log;

    const auto utterance = record_while_playing(*state, noise);

    ASSERT_GT(utterance.size(), TARGET_SAMPLE_RATE / 2);
    // Uniform noise of amplitude a has an RMS of a / sqrt(3), about 0.23.
    EXPECT_LT(testing::rms(utterance), 0.3 * NOISE_AMPLITUDE / std::numbers::sqrt3);
}

TEST(PulseCapture, UnknownDeviceNameFailsTheSetUpWithOnlyItsLine) {
    PulseServer pulse;
    auto state = std::make_shared<RecorderState>();
    ::testing::internal::CaptureStderr();
    std::vector<std::string> reported;
    recorder_thread_main("no such microphone", state, 300, [&](std::string reason) { reported.push_back(reason); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "audio setup failed: input device not found: no such microphone\n");
    EXPECT_EQ(reported, std::vector<std::string>{"input device not found: no such microphone"});
    EXPECT_EQ(state->sample_rate.load(), 0U);
}

}  // namespace
}  // namespace sorvantel
