/*
 * Tests open_capture against FakeAudioHost: which device it picks, the error text when it cannot,
 * the single "mic:" line it writes to stderr, how it sizes the pre-buffer and what its data and
 * error callbacks do to the RecorderState. Each test fills in the fake's devices, default index
 * and staged errors, then calls open_capture with a fresh shared state and a pre-buffer length in
 * milliseconds. It then checks the returned stream or error, the stderr captured around the call,
 * and what the state and the fake recorded.
 */
#include "recorder/recorder.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder/fake_audio_host.hpp"

namespace sorvantel {
namespace {

using testing::FakeAudioHost;
using Devices = std::vector<FakeAudioHost::Device>;

// The configuration behind every expected "48000 Hz, 2 ch" mic line in these tests.
platform::InputConfig stereo_48k() { return {2, 48000}; }

// One device-selection scenario; an empty error means set-up must succeed and the fake's stream
// must be built for the device named in chosen.
struct SelectionCase {
    std::string name;
    Devices devices;
    std::optional<std::size_t> default_device;
    std::optional<std::string> wanted;
    std::string chosen;  // empty when set-up fails
    std::string error;
    friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DeviceSelection, ChoosesTheDeviceOrFailsWithItsText) {
    const SelectionCase& c = GetParam();
    FakeAudioHost host;
    host.devices = c.devices;
    host.default_device = c.default_device;
    auto state = std::make_shared<RecorderState>();

    ::testing::internal::CaptureStderr();
    // Only stderr captured around this call is checked, so the mic line must appear exactly once
    // on success and not at all on failure.
    auto stream = open_capture(host, state, c.wanted, 300);
    const std::string log = ::testing::internal::GetCapturedStderr();

    if (c.error.empty()) {
        ASSERT_TRUE(stream.has_value()) << stream.error().message;
        EXPECT_EQ(host.built_for, c.chosen);
        EXPECT_TRUE(host.playing);
        EXPECT_EQ(log, "mic: " + c.chosen + " (48000 Hz, 2 ch)\n");
        EXPECT_EQ(state->sample_rate.load(), 48000U);
    } else {
        ASSERT_FALSE(stream.has_value());
        EXPECT_EQ(stream.error().message, c.error);
        EXPECT_EQ(log, "") << "no device was opened, so no mic line";
        EXPECT_EQ(state->sample_rate.load(), 0U);
        // On failure nothing may be built and sample_rate stays at its initial 0, so a caller
        // cannot mistake a failed set-up for an open device.
        EXPECT_FALSE(host.built_for.has_value());
    }
}

const Devices two_devices{{"USB Headset", stereo_48k()}, {"Webcam MICROPHONE", stereo_48k()}};

// "dse" picks "USB Headset", so a wanted name matches anywhere inside a device name.
// "first_match_wins" picks "Mic A" over the default index 1. "microphone" misses "MICROPHONE", and
// the leading space of " USB" is kept in the error text. An empty wanted name skips the nameless
// device and matches "Mic". A device whose configuration fails passes that error's message through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Recorder, DeviceSelection,
    ::testing::Values(
        SelectionCase{"default_device", two_devices, 1, std::nullopt, "Webcam MICROPHONE", ""},
        SelectionCase{"no_default_device", two_devices, std::nullopt, std::nullopt, "", "no default input device"},
        SelectionCase{"whole_name", two_devices, 0, "Webcam MICROPHONE", "Webcam MICROPHONE", ""},
        SelectionCase{"part_of_a_word", two_devices, 1, "dse", "USB Headset", ""},
        SelectionCase{"first_match_wins", {{"Mic A"}, {"Mic B"}}, 1, "Mic", "Mic A", ""},
        SelectionCase{"case_sensitive", two_devices, 0, "microphone", "", "input device not found: microphone"},
        SelectionCase{"no_trimming", two_devices, 0, " USB", "", "input device not found:  USB"},
        SelectionCase{"unreadable_name_passed_over", {{std::nullopt}, {"Mic"}}, 0, "", "Mic", ""},
        SelectionCase{"only_unreadable_names", {{std::nullopt}}, 0, "", "", "input device not found: "},
        SelectionCase{"no_devices", {}, std::nullopt, "Mic", "", "input device not found: Mic"},
        SelectionCase{"configuration_unavailable",
                      {{"Mic", std::unexpected(platform::AudioError{"device busy"})}}, 0, std::nullopt, "",
                      "device busy"}),
    [](const auto& info) { return info.param.name; });

// An error from listing the devices reaches the caller as its bare message, with no prefix.
TEST(Recorder, DeviceListErrorIsTheInterfacesMessage) {
    FakeAudioHost host;
    host.devices = two_devices;
    host.list_error = platform::AudioError{"host went away"};
    auto state = std::make_shared<RecorderState>();
    auto stream = open_capture(host, state, "USB", 300);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().message, "host went away");
}

// Runs once with the build failing and once with play failing. Either way the mic line has already
// been written and the state already holds the device's rate and a pre-buffer of 300 ms × 44100 /
// 1000 = 13230 samples.
TEST(Recorder, StreamFailureComesAfterTheMicLineAndKeepsTheDeviceValues) {
    for (const bool fail_to_build : {true, false}) {
        FakeAudioHost host;
        host.devices = {{"Mic", platform::InputConfig{1, 44100}}};
        host.default_device = 0;
        (fail_to_build ? host.build_error : host.play_error) = platform::AudioError{"stream refused"};
        auto state = std::make_shared<RecorderState>();

        ::testing::internal::CaptureStderr();
        auto stream = open_capture(host, state, std::nullopt, 300);
        const std::string log = ::testing::internal::GetCapturedStderr();

        ASSERT_FALSE(stream.has_value());
        EXPECT_EQ(stream.error().message, "stream refused");
        EXPECT_EQ(log, "mic: Mic (44100 Hz, 1 ch)\n");
        EXPECT_EQ(state->sample_rate.load(), 44100U);
        EXPECT_EQ(state->pre.capacity(), 13230U);
    }
}

struct CapacityCase {
    std::string name;
    std::uint64_t prebuffer_ms;
    std::uint32_t rate;
    std::uint64_t capacity;
    friend void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }
};

class PreBufferCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The capacity is prebuffer_ms × rate / 1000, rounded down.
TEST_P(PreBufferCapacity, IsPrebufferTimesRateRoundedDown) {
    const CapacityCase& c = GetParam();
    FakeAudioHost host;
    host.devices = {{"Mic", platform::InputConfig{1, c.rate}}};
    host.default_device = 0;
    auto state = std::make_shared<RecorderState>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(open_capture(host, state, std::nullopt, c.prebuffer_ms).has_value());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state->pre.capacity(), c.capacity);
}

constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

// 1 ms at 22050 Hz gives 22.05, kept as 22. In "product_saturates", (u64 max / 1000) × 48000 would
// overflow; the expected u64 max / 1000 is the product held at the u64 maximum and then divided by
// 1000.
INSTANTIATE_TEST_SUITE_P(
    Recorder, PreBufferCapacity,
    ::testing::Values(CapacityCase{"ms300_at_48k", 300, 48000, 14400}, CapacityCase{"ms300_at_44k1", 300, 44100, 13230},
                      CapacityCase{"rounded_down", 1, 22050, 22}, CapacityCase{"zero", 0, 48000, 0},
                      CapacityCase{"product_saturates", u64_max / 1000, 48000, u64_max / 1000}),
    [](const auto& info) { return info.param.name; });

// The fake keeps the callbacks open_capture registered, so the test can drive them after the call
// returns.
TEST(Recorder, StreamFeedsTheStateAndLogsItsErrorsOnly) {
    FakeAudioHost host;
    host.devices = {{"Mic", stereo_48k()}};
    host.default_device = 0;
    auto state = std::make_shared<RecorderState>();
    ::testing::internal::CaptureStderr();
    auto stream = open_capture(host, state, std::nullopt, 300);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stream.has_value());
    // The stream is built with the device's own channel count and rate.
    EXPECT_EQ(host.built_config.channels, 2);
    EXPECT_EQ(host.built_config.sample_rate, 48000U);

    const std::vector<float> interleaved{0.5F, 0.25F, -1.0F, 0.0F};
    // Two stereo frames are mixed to their means, (0.5 + 0.25) / 2 = 0.375 and (-1 + 0) / 2 =
    // -0.5. They go to the pre-buffer because no recording is running.
    host.on_data(interleaved);
    ::testing::internal::CaptureStderr();
    // A stream error is only logged with the "audio stream error: " prefix; recording stays off
    // and the rate is left as it was.
    host.on_error(platform::AudioError{"device unplugged"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio stream error: device unplugged\n");

    std::vector<float> pre;
    state->pre.copy_to(pre);
    EXPECT_THAT(pre, ::testing::ElementsAre(0.375F, -0.5F));
    EXPECT_FALSE(state->recording);
    EXPECT_EQ(state->sample_rate.load(), 48000U);
}

}  // namespace
}  // namespace sorvantel
