/*
 * Tests the recording functions on a RecorderState: on_audio_data mixes to mono and routes audio
 * either to the pre-buffer or to the utterance; start_recording, stop_recording and
 * cancel_recording move between those two; and stop_recording optionally suppresses noise and
 * resamples to 16 kHz. opened_state builds a state as it is once a device is open, and feed splits
 * audio into capture-sized buffers. The file also defines rnnoise_create itself, so one test can
 * make the suppressor's allocation fail while every other call reaches the library's function.
 */
#include "recorder/recording.hpp"

#include <atomic>
#include <cmath>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <rnnoise.h>

#include "recorder/resample.hpp"

// Stands in for RNNoise's allocator in this test program, so that a failed
// allocation can be staged; otherwise it hands over to the library's own.
namespace {
// Read by rnnoise_create on each call; set only around one stop_recording call below.
std::atomic<bool> fail_rnnoise_allocation{false};

using Create = DenoiseState* (*)(RNNModel*);

// Finds the library's own rnnoise_create. On Windows it is looked up by name in rnnoise.dll;
// elsewhere RTLD_NEXT gives the next definition after this program's own.
Create library_create() {
#ifdef _WIN32
    const auto found = ::GetProcAddress(::LoadLibraryW(L"rnnoise.dll"), "rnnoise_create");
    return reinterpret_cast<Create>(reinterpret_cast<void (*)()>(found));
#else
    return reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "rnnoise_create"));
#endif
}
}  // namespace

// Declared with C linkage under the library's name, so the suppressor's state is created here. It
// returns null while the flag is set and otherwise forwards to the library.
extern "C" DenoiseState* rnnoise_create(RNNModel* model) {
    if (fail_rnnoise_allocation) return nullptr;
    // The lookup runs once, on the first call made while the flag is clear.
    static const Create create = library_create();
    return create(model);
}

namespace sorvantel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A state as the recorder thread leaves it once the device is open.
std::shared_ptr<RecorderState> opened_state(std::uint32_t rate, std::uint64_t pre_capacity) {
    auto state = std::make_shared<RecorderState>();
    state->sample_rate = rate;
    state->pre.set_capacity(pre_capacity);
    return state;
}

// Consecutive values first, first + 1, …, so a test can tell from the values alone which samples
// survived and in what order.
std::vector<float> ramp(std::size_t count, float first = 0.0F) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Feeds mono audio in buffers of the given size, as the capture thread would.
void feed(RecorderState& state, const std::vector<float>& samples, std::size_t buffer = 441) {
    // The last buffer may be shorter: 1000 samples at 441 go in as 441, 441 and 118.
    for (std::size_t start = 0; start < samples.size(); start += buffer) {
        const std::size_t n = std::min(buffer, samples.size() - start);
        on_audio_data(state, std::span(samples).subspan(start, n), 1);
    }
}

std::vector<float> pre_contents(const RecorderState& state) {
    std::vector<float> out;
    state.pre.copy_to(out);
    return out;
}

struct MixCase {
    std::string name;
    std::uint16_t channels;
    std::vector<float> interleaved;
    std::vector<float> mono;
    friend void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }
};

class MonoMixing : public ::testing::TestWithParam<MixCase> {};

TEST_P(MonoMixing, EachFrameBecomesTheMeanOfItsChannels) {
    const MixCase& c = GetParam();
    // Runs once into the pre-buffer and once into the utterance, because both paths must mix the
    // same way.
    for (const bool recording : {false, true}) {
        auto state = opened_state(48000, 100);
        if (recording) start_recording(*state);
        on_audio_data(*state, c.interleaved, c.channels);
        EXPECT_THAT(recording ? state->samples : pre_contents(*state), ElementsAreArray(c.mono));
    }
}

// "trailing_part_dropped": 7 stereo values make 3 whole frames, (1+3)/2, (5+7)/2 and (9+11)/2, and
// the lone 100 is dropped. "three_channels": (1+2+6)/3 = 3 and (0+0+3)/3 = 1. With zero channels
// nothing is produced.
INSTANTIATE_TEST_SUITE_P(
    Recording, MonoMixing,
    ::testing::Values(MixCase{"mono_unchanged", 1, {0.1F, -0.2F, 1.0F}, {0.1F, -0.2F, 1.0F}},
                      MixCase{"stereo_mean", 2, {0.2F, 0.4F, -1.0F, 1.0F}, {(0.2F + 0.4F) / 2.0F, 0.0F}},
                      MixCase{"trailing_part_dropped", 2, {1, 3, 5, 7, 9, 11, 100}, {2, 6, 10}},
                      MixCase{"three_channels", 3, {1, 2, 6, 0, 0, 3}, {3, 1}},
                      MixCase{"shorter_than_a_frame", 4, {1, 2, 3}, {}},
                      MixCase{"zero_channels_ignored", 0, {1, 2, 3}, {}}),
    [](const auto& info) { return info.param.name; });

// 5 s at 48 kHz is 240000 samples; start_recording moves only the newest 14400 into the utterance
// and empties the pre-buffer.
TEST(Recording, PreBufferKeepsOnlyTheNewestSamplesOldestFirst) {
    auto state = opened_state(48000, 14400);
    const auto five_seconds = ramp(5 * 48000);
    feed(*state, five_seconds);
    start_recording(*state);
    ASSERT_EQ(state->samples.size(), 14400U);
    EXPECT_TRUE(std::equal(state->samples.begin(), state->samples.end(), five_seconds.end() - 14400));
    EXPECT_TRUE(state->pre.empty());
}

TEST(Recording, OneBufferLargerThanThePreBufferKeepsItsTail) {
    auto state = opened_state(48000, 4);
    // A single 10-sample buffer into a capacity of 4 leaves its last four values.
    on_audio_data(*state, ramp(10), 1);
    EXPECT_THAT(pre_contents(*state), ElementsAre(6, 7, 8, 9));
}

// 16000 samples into a capacity of 4800 leaves 4800; the 100 recorded afterwards bring the
// utterance to 4900, ending at 50099. After the stop the pre-buffer must hold only the 1600 new
// samples, none of the older ones.
TEST(Recording, PreBufferRefillsOnlyWithAudioSinceTheStop) {
    auto state = opened_state(16000, 4800);
    feed(*state, ramp(16000));
    start_recording(*state);
    feed(*state, ramp(100, 50000));
    const auto utterance = stop_recording(*state);
    EXPECT_EQ(utterance.size(), 4800U + 100U);
    EXPECT_EQ(utterance.back(), 50099.0F);

    const auto since_stop = ramp(1600, 70000);  // 0.1 s
    feed(*state, since_stop);
    start_recording(*state);
    EXPECT_THAT(state->samples, ElementsAreArray(since_stop));
}

TEST(Recording, ZeroPreBufferKeepsNothingFromBeforeTheStart) {
    auto state = opened_state(16000, 0);
    feed(*state, ramp(1000));
    EXPECT_TRUE(state->pre.empty());
    start_recording(*state);
    feed(*state, ramp(3, 7));
    EXPECT_THAT(stop_recording(*state), ElementsAre(7, 8, 9));
}

TEST(Recording, AudioGoesToTheUtteranceWhileRecordingAndToThePreBufferOtherwise) {
    auto state = opened_state(16000, 1000);
    feed(*state, ramp(3, 1));
    start_recording(*state);
    EXPECT_TRUE(state->recording);
    feed(*state, ramp(2, 10));
    EXPECT_TRUE(state->pre.empty());
    EXPECT_THAT(stop_recording(*state), ElementsAre(1, 2, 3, 10, 11));
    EXPECT_FALSE(state->recording);
    EXPECT_THAT(state->samples, IsEmpty());

    feed(*state, ramp(2, 20));
    EXPECT_THAT(pre_contents(*state), ElementsAre(20, 21));
}

// Cancelling drops both the utterance and the pre-buffer, so a following stop returns nothing and
// only audio fed afterwards is kept.
TEST(Recording, CancelLeavesNothingAndThePreBufferStartsAgain) {
    auto state = opened_state(16000, 1000);
    feed(*state, ramp(5));
    start_recording(*state);
    feed(*state, ramp(5));
    cancel_recording(*state);
    EXPECT_FALSE(state->recording);
    EXPECT_THAT(state->samples, IsEmpty());
    EXPECT_TRUE(state->pre.empty());
    EXPECT_THAT(stop_recording(*state), IsEmpty());

    feed(*state, ramp(2, 30));
    EXPECT_THAT(pre_contents(*state), ElementsAre(30, 31));
}

// A default state has no rate or pre-buffer set, as before any device is open.
TEST(Recording, WithoutADeviceEveryRecordingIsEmpty) {
    RecorderState state;
    start_recording(state);
    EXPECT_THAT(stop_recording(state), IsEmpty());
    start_recording(state);
    cancel_recording(state);
    EXPECT_THAT(stop_recording(state), IsEmpty());
}

// A deterministic mix of a tone and noise, inside -1..1.
std::vector<float> noisy_tone(std::size_t count, std::uint32_t rate) {
    // A fixed linear congruential sequence, so runs are repeatable. The noise takes the top 24
    // bits scaled to -0.5..0.5, giving at most 0.3 + 0.2 × 0.5 = 0.4 in magnitude.
    std::vector<float> out(count);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525U + 1013904223U;
        const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1U << 24) - 0.5F;
        out[i] = 0.3F * std::sin(6.2831853F * 440.0F * static_cast<float>(i) / static_cast<float>(rate)) + 0.2F * noise;
    }
    return out;
}

struct StopCase {
    std::string name;
    std::uint32_t rate;
    bool denoise;
    std::size_t recorded;
    std::size_t returned;
    bool suppressed;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopRecording : public ::testing::TestWithParam<StopCase> {};

// plain is what stop_recording returns without suppression: the recording unchanged at 16 kHz,
// otherwise resampled by rate / 16000 to the expected count. Suppressed cases must differ from it,
// all others must equal it.
TEST_P(StopRecording, SuppressesOnlyAt48kAndResamplesTo16k) {
    const StopCase& c = GetParam();
    auto state = opened_state(c.rate, 0);
    state->denoise = c.denoise;
    const auto recorded = noisy_tone(c.recorded, c.rate);
    start_recording(*state);
    feed(*state, recorded, 480);

    const auto utterance = stop_recording(*state);

    ASSERT_EQ(utterance.size(), c.returned);
    const double ratio = static_cast<double>(c.rate) / TARGET_SAMPLE_RATE;
    const auto plain = c.rate == TARGET_SAMPLE_RATE ? recorded : resample_linear(recorded, ratio, c.returned);
    if (c.suppressed) {
        EXPECT_NE(utterance, plain);
    } else {
        EXPECT_EQ(utterance, plain);
    }
}

// 1000 samples at 48 kHz give 1000 / 3 = 333, truncated. The 44.1 kHz and 16 kHz cases set denoise
// yet come out unsuppressed, because suppression runs only at 48 kHz. An empty recording returns
// empty.
INSTANTIATE_TEST_SUITE_P(
    Recording, StopRecording,
    ::testing::Values(StopCase{"at_48k_without_denoise", 48000, false, 48000, 16000, false},
                      StopCase{"at_48k_with_denoise", 48000, true, 1000, 333, true},
                      StopCase{"at_44k1_denoise_does_not_run", 44100, true, 44100, 16000, false},
                      StopCase{"at_22k05", 22050, false, 22050, 16000, false},
                      StopCase{"at_16k_unchanged", 16000, true, 1000, 1000, false},
                      StopCase{"at_8k_brought_up_to_16k", 8000, false, 8000, 16000, false},
                      StopCase{"at_11k025_brought_up_to_16k", 11025, false, 11025, 16000, false},
                      StopCase{"empty", 48000, true, 0, 0, false}),
    [](const auto& info) { return info.param.name; });

// When the suppressor cannot be allocated, stop logs one line and returns the plain 48 kHz → 16
// kHz resample, 4800 / 3 = 1600 samples.
TEST(Recording, WithoutRoomForTheSuppressorTheDictationGoesOnUnsuppressed) {
    auto state = opened_state(48000, 0);
    state->denoise = true;
    const auto recorded = noisy_tone(4800, 48000);
    start_recording(*state);
    feed(*state, recorded, 480);

    fail_rnnoise_allocation = true;
    ::testing::internal::CaptureStderr();
    const auto utterance = stop_recording(*state);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Cleared at once so later tests reach the real allocator.
    fail_rnnoise_allocation = false;

    EXPECT_EQ(utterance, resample_linear(recorded, 3.0, 1600));
    EXPECT_EQ(log, "noise suppression skipped: cannot allocate the suppressor's state\n");
}

}  // namespace
}  // namespace sorvantel
