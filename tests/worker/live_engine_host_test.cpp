/*
 * Exercises the real LiveEngineHost against parakeet fixtures in the build directory, using a 16
 * kHz WAV that should transcribe to "hello, world.". The first test checks that a failed load
 * leaves the earlier engine usable and that a later load can switch to a different id. The second
 * test checks that transcription fails before any load and again after release().
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kestrune/kestrune.hpp"
#include "support/temp_dir.hpp"
#include "worker/live_engine_host.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Resolved from the build-directory macro, so the fixtures must exist in the build tree before
// these tests run.
const fs::path PARAKEET = fs::path(SORVANTEL_BUILD_DIR) / "fixtures/parakeet";

std::vector<float> hello_world() {
    auto samples = kestrune::read_wav_16k(PARAKEET / "hello_world.wav");
    EXPECT_TRUE(samples.has_value());
    // A failed read records a test failure but still returns an empty buffer, so the caller's
    // assertions run and fail instead of dereferencing an empty optional.
    return samples ? *samples : std::vector<float>{};
}

auto no_progress = [](std::string) {};

TEST(LiveEngineHost, TranscribesWithTheLoadedModelAndKeepsItWhenASwitchFails) {
    LiveEngineHost host;
    ASSERT_TRUE(host.load("parakeet-v3", PARAKEET / "model", no_progress).has_value());
    EXPECT_EQ(host.transcribe(hello_world()), "hello, world.");

    // This fixture directory is expected to fail to load; the error text must carry the "failed to
    // load <id>: " prefix.
    const auto failed = host.load("parakeet-v3", PARAKEET / "no_vocab", no_progress);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("failed to load parakeet-v3: ")) << failed.error();
    EXPECT_EQ(host.transcribe(hello_world()), "hello, world.") << "the engine in use must survive a failed load";

    ASSERT_TRUE(host.load("parakeet-v2", PARAKEET / "plain_decoder", no_progress).has_value());
    EXPECT_EQ(host.transcribe(hello_world()), "hello, world.");
}

TEST(LiveEngineHost, WithoutAModelTranscriptionFailsAsATranscriptionError) {
    LiveEngineHost host;
    auto result = host.transcribe(hello_world());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("transcription failed: ")) << result.error();

    ASSERT_TRUE(host.load("parakeet-v3", PARAKEET / "model", no_progress).has_value());
    // After release the host has no engine, so it fails the same way as before the first load.
    host.release();
    EXPECT_FALSE(host.transcribe(hello_world()).has_value());
}

}  // namespace
}  // namespace sorvantel
