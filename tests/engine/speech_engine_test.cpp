/*
 * Tests the speech engine against fixture models and recordings under the build folder. Failed
 * loads must return the exact message and leave stderr, the progress callback and the data folder
 * untouched. Successful loads must log exactly a load line and a warm-up line, report no progress,
 * and transcribe the same recording the same way twice. Further tests cover finding a model
 * installed in the data folder, empty audio, warm-up, and the Moonshine token budget.
 */
#include "engine/speech_engine.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::build_dir;

const fs::path PARAKEET_DIR = build_dir() / "fixtures" / "parakeet" / "model";
const fs::path PARAKEET_WAV = build_dir() / "fixtures" / "parakeet" / "hello_world.wav";
const std::string PARAKEET_TEXT = "hello, world.";
const fs::path MOONSHINE_DIR = build_dir() / "fixtures" / "moonshine" / "base";
const fs::path MOONSHINE_WAV = build_dir() / "fixtures" / "moonshine" / "tone.wav";
const std::string MOONSHINE_TEXT = "Hold to talk, café ☕";

// The load and warm-up lines, with their seconds masked.
std::string masked_log(std::string err) {
    // Only a time with exactly two decimals followed by a newline is masked. For example,
    // "moonshine-base loaded in 0.87s\n" becomes "moonshine-base loaded in #.##s\n". A time
    // printed with any other precision stays as printed, so the log comparison fails.
    return std::regex_replace(err, std::regex(R"(in \d+\.\d\ds\n)"), "in #.##s\n");
}

// Reads a recording as 16 kHz samples. A read failure is recorded as a non-fatal test failure, and
// the function returns no samples so the caller's checks still run.
std::vector<float> samples_of(const fs::path& wav) {
    auto samples = kestrune::read_wav_16k(wav);
    EXPECT_TRUE(samples.has_value()) << samples.error().text();
    return samples.value_or(std::vector<float>{});
}

// Between a folder and its file in the paths that messages show.
const std::string SEP(1, static_cast<char>(fs::path::preferred_separator));

// One load that must fail. The name becomes the test's suffix through the instantiation's name
// generator and is what PrintTo shows.
struct LoadFailure {
    std::string name;
    friend void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }
    std::string model_id;
    // Relative to a fresh temporary folder; none means "use the catalogue".
    std::optional<fs::path> model_dir;
    // "DIR" stands for the model folder.
    std::string message;
};

// The first four cases show that ids match exactly. Case is not ignored, spaces are not trimmed, a
// prefix is not accepted, and the id is checked even when a folder is given. The message echoes
// the id verbatim, which is why leading_space has two spaces. The last three name a folder that is
// never created. The Parakeet and Moonshine loaders word the missing file differently.
std::vector<LoadFailure> load_failures() {
    return {
        {"case_differs", "Parakeet-v3", std::nullopt, "unknown model id: Parakeet-v3"},
        {"leading_space", " parakeet-v3", std::nullopt, "unknown model id:  parakeet-v3"},
        {"prefix_of_an_id", "moonshine", std::nullopt, "unknown model id: moonshine"},
        {"unknown_id_with_a_folder", "whisper", fs::path("m"), "unknown model id: whisper"},
        {"parakeet_folder_missing", "parakeet-v3", fs::path("missing"),
         "failed to load parakeet-v3: inference error: File at `DIR" + SEP + "encoder-model.onnx` does not exist"},
        {"parakeet_v2_folder_missing", "parakeet-v2", fs::path("missing"),
         "failed to load parakeet-v2: inference error: File at `DIR" + SEP + "encoder-model.onnx` does not exist"},
        {"moonshine_folder_missing", "moonshine-base", fs::path("missing"),
         "failed to load moonshine-base: model not found: DIR" + SEP + "encoder_model.onnx"},
    };
}

class LoadEngineFails : public ::testing::TestWithParam<LoadFailure> {};

// None of these touches the data folder, downloads or reports progress.
TEST_P(LoadEngineFails, WithTheMessageAndNoSideEffects) {
    const LoadFailure& c = GetParam();
    testing::TempDataDir data;
    testing::TempDir folders;
    std::optional<fs::path> dir;
    // Catalogue cases leave dir empty. Folder cases place the folder inside the fresh temporary
    // folder, where "missing" never exists.
    if (c.model_dir) dir = folders / *c.model_dir;
    int progress_calls = 0;

    ::testing::internal::CaptureStderr();
    auto engine = load_engine(c.model_id, dir, [&](std::string) { ++progress_calls; });
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(engine.has_value());
    std::string want = c.message;
    // Only folder cases contain "DIR", so dir is set whenever it is dereferenced. For example,
    // "File at `DIR/encoder-model.onnx`" becomes the temporary folder followed by
    // "/missing/encoder-model.onnx".
    if (auto at = want.find("DIR"); at != std::string::npos) want.replace(at, 3, dir->string());
    EXPECT_EQ(engine.error(), want);
    EXPECT_EQ(err, "");
    EXPECT_EQ(progress_calls, 0);
    // The data folder must still not exist, so a failed load creates nothing there.
    EXPECT_FALSE(fs::exists(data.data()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadEngineFails, ::testing::ValuesIn(load_failures()),
                         [](const auto& info) { return info.param.name; });

// One model that must load: its catalogue id, its folder, a recording, and the exact text expected
// from that recording.
struct Fixture {
    std::string name;
    friend void PrintTo(const Fixture& c, std::ostream* os) { *os << c.name; }
    std::string model_id;
    fs::path model_dir;
    fs::path wav;
    std::string text;
};

class LoadedEngine : public ::testing::TestWithParam<Fixture> {};

TEST_P(LoadedEngine, LogsTheLoadAndWarmUpAndTranscribesTheRecording) {
    const Fixture& c = GetParam();
    int progress_calls = 0;

    ::testing::internal::CaptureStderr();
    auto engine = load_engine(c.model_id, c.model_dir, [&](std::string) { ++progress_calls; });
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(engine.has_value()) << engine.error();
    // The masked log must be exactly two lines, the load and then the warm-up, so load_engine
    // warms the engine up before it returns.
    EXPECT_EQ(masked_log(err), c.model_id + " loaded in #.##s\nwarmed up in #.##s\n");
    EXPECT_EQ(progress_calls, 0);

    const std::vector<float> samples = samples_of(c.wav);
    EXPECT_EQ(speech_to_text(*engine, samples), c.text);
    // A second call gives the same text: the engine keeps no state between calls.
    EXPECT_EQ(speech_to_text(*engine, samples), c.text);
    // The engine is handed over by move, so *engine must not be used after this line.
    drop_speech_engine(std::move(*engine));
}

// Parakeet v2 and v3 load from the same fixture folder and must give the same text for the same
// recording.
INSTANTIATE_TEST_SUITE_P(Models, LoadedEngine,
                         ::testing::Values(Fixture{"parakeet", "parakeet-v3", PARAKEET_DIR, PARAKEET_WAV, PARAKEET_TEXT},
                                           Fixture{"parakeet_v2", "parakeet-v2", PARAKEET_DIR, PARAKEET_WAV,
                                                   PARAKEET_TEXT},
                                           Fixture{"moonshine", "moonshine-base", MOONSHINE_DIR, MOONSHINE_WAV,
                                                   MOONSHINE_TEXT}),
                         [](const auto& info) { return info.param.name; });

// An installed catalogue model is found in the data folder: no download, no progress.
TEST(LoadEngine, FindsAnInstalledModelWithoutProgress) {
    testing::TempDataDir data;
    fs::create_directories(data.data() / "models");
    // Installs the model by copying the fixture to models/moonshine-base in the data folder, where
    // the catalogue lookup for that id looks.
    fs::copy(MOONSHINE_DIR, data.data() / "models" / "moonshine-base", fs::copy_options::recursive);
    int progress_calls = 0;

    ::testing::internal::CaptureStderr();
    auto engine = load_engine("moonshine-base", std::nullopt, [&](std::string) { ++progress_calls; });
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(engine.has_value()) << engine.error();
    EXPECT_EQ(masked_log(err), "moonshine-base loaded in #.##s\nwarmed up in #.##s\n");
    EXPECT_EQ(progress_calls, 0);
    EXPECT_EQ(speech_to_text(*engine, samples_of(MOONSHINE_WAV)), MOONSHINE_TEXT);
}

TEST(SpeechToText, ZeroSamples) {
    auto parakeet = open_engine("parakeet-v3", PARAKEET_DIR);
    ASSERT_TRUE(parakeet.has_value()) << parakeet.error();
    // The two models handle empty audio differently. Parakeet returns empty text, while Moonshine
    // rejects any audio shorter than 0.1 s with an error.
    EXPECT_EQ(speech_to_text(*parakeet, {}), "");

    auto moonshine = open_engine("moonshine-base", MOONSHINE_DIR);
    ASSERT_TRUE(moonshine.has_value()) << moonshine.error();
    EXPECT_EQ(speech_to_text(*moonshine, {}),
              std::unexpected(std::string("transcription failed: inference error: Audio duration must be between "
                                          "0.1s and 64s, got 0.00s")));
}

TEST(WarmUp, GivesItsSecondsAndLeavesTheEngineUsable) {
    auto engine = open_engine("moonshine-base", MOONSHINE_DIR);
    ASSERT_TRUE(engine.has_value()) << engine.error();
    // warm_up returns its duration in seconds or an error. The transcription afterwards shows the
    // engine still works.
    auto seconds = warm_up(*engine);
    ASSERT_TRUE(seconds.has_value()) << seconds.error();
    EXPECT_GE(*seconds, 0.0);
    EXPECT_EQ(speech_to_text(*engine, samples_of(MOONSHINE_WAV)), MOONSHINE_TEXT);
}

struct BudgetCase {
    std::string name;
    friend void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
    std::size_t samples;
    std::uint64_t max_length;
};

class MoonshineBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(MoonshineBudget, IsSixTokensASecondRoundedUpInFloat) {
    EXPECT_EQ(moonshine_max_length(GetParam().samples, kestrune::MoonshineVariant::Base), GetParam().max_length);
}

// The samples are at 16 kHz, so the budget is ceil(samples / 16000 × 6), computed in float. For
// example, 1 sample is 0.000375 tokens and rounds up to 1, 160000 samples is 10 s and gives 60,
// and 0 samples gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, MoonshineBudget,
                         ::testing::Values(BudgetCase{"none", 0, 0}, BudgetCase{"one_sample", 1, 1},
                                           // 1.05 s: 6.2999997 tokens in 32-bit float.
                                           BudgetCase{"one_point_oh_five_seconds", 16800, 7},
                                           BudgetCase{"ten_seconds", 160000, 60},
                                           // The count itself rounds to 80,000,000 as a 32-bit float.
                                           BudgetCase{"count_rounded_as_float", 80000001, 30000}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorvantel
