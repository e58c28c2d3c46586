/*
 * Exercises MoonshineModel on small fixture folders in the build directory. load must find the two
 * ONNX files and tokenizer.json, read their input names and vocabulary, and name each missing or
 * broken file in its error. recognize and generate run on tone.wav and on synthetic 440 Hz tones.
 * The tests check the decoded ids and text, the token budget, the repeat limit, the accepted
 * durations and the errors raised by fixtures with missing or misshapen outputs.
 */
#include "onnx/moonshine/model.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "wav_samples.hpp"

namespace kestrune {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using sorvantel::testing::TempDir;
namespace fs = std::filesystem;

// Decoded by the "base" fixture from tone.wav (see tests/fixtures/README.md).
constexpr const char* SENTENCE = "Hold to talk, café ☕";
// The expected ids begin with the start token, which generate returns as its first element.
const std::vector<std::int64_t> SENTENCE_IDS{1, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 13, 17};
// Larger than the 13 tokens the sentence needs after the start token.
constexpr std::size_t BUDGET = 20;

fs::path fixtures() { return sorvantel::testing::build_dir() / "fixtures/moonshine"; }

// Throws on failure, so a broken fixture fails the test with the error text; with
// Quantization::None the plain .onnx files are read.
MoonshineModel load(const char* folder, MoonshineVariant variant = MoonshineVariant::Base) {
    auto model = MoonshineModel::load(fixtures() / folder, variant, Quantization::None);
    if (!model) throw std::runtime_error(model.error().text());
    return std::move(*model);
}

// Half-amplitude 440 Hz sine at 16000 samples per second, so 16000 samples last one second and
// 1600 last one tenth.
std::vector<float> tone(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    return samples;
}

// Gives the error text, or a marked line with the recognized text, so a call that unexpectedly
// succeeds still shows what it produced.
std::string error_text(const EngineResult<TranscriptionResult>& result) {
    return result ? "(no error; text \"" + result->text + "\")" : result.error().text();
}

TEST(MoonshineLoad, ReadsSessionsNamesAndTokenizer) {
    const MoonshineModel model = load("base");
    const MoonshineModel::Parts& parts = model.parts();
    EXPECT_EQ(model.variant(), MoonshineVariant::Base);
    EXPECT_THAT(parts.encoder_inputs, ElementsAre("input_values"));
    // Three named inputs plus four cache tensors for each of eight layers, 3 + 8 * 4 = 35, with
    // the first cache key at index 2 and use_cache_branch last.
    ASSERT_EQ(parts.decoder_inputs.size(), 3 + 8 * 4);
    EXPECT_EQ(parts.decoder_inputs[0], "input_ids");
    EXPECT_EQ(parts.decoder_inputs[2], "past_key_values.0.decoder.key");
    EXPECT_EQ(parts.decoder_inputs.back(), "use_cache_branch");
    EXPECT_THAT(parts.tokenizer.special_ids, ElementsAre(0, 1, 2));
    // Id 3 is the first word after the start token in SENTENCE_IDS, spelled with the word-start
    // mark.
    EXPECT_EQ(parts.tokenizer.id_to_token.at(3), "\u2581Hold");
}

// A model that was moved into must still run, so everything it owns has to move with it.
TEST(MoonshineLoad, ModelMoveKeepsItUsable) {
    MoonshineModel first = load("base");
    MoonshineModel second = std::move(first);
    auto result = second.recognize(tone(16000), BUDGET);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, SENTENCE);
}

// prepare builds the folder's contents; expected gives the error text for that folder's path.
struct LoadCase {
    const char* name;
    std::function<void(const fs::path& dir)> prepare;
    std::function<std::string(const fs::path& dir)> expected;
    Quantization quantization = Quantization::None;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

// Creates the folder, parents included, then copies the named files from the base fixture.
void copy_from_base(const fs::path& dir, std::initializer_list<const char*> files) {
    fs::create_directories(dir);
    for (const char* file : files) fs::copy_file(fixtures() / "base" / file, dir / file);
}

// Binary mode writes the bytes as given, with no line-end translation.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class MoonshineLoadError : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MoonshineLoadError, NamesWhatIsWrong) {
    TempDir temp;
    const fs::path dir = temp / "moonshine-base";
    GetParam().prepare(dir);
    auto model = MoonshineModel::load(dir, MoonshineVariant::Base, GetParam().quantization);
    ASSERT_FALSE(model);
    // The load must fail, and its text must match exactly.
    EXPECT_EQ(model.error().text(), GetParam().expected(dir));
}

// A downloaded tokenizer is checked before it is installed: the check and
// the loader must agree on every file.
TEST(MoonshineCheckTokenizer, FailsExactlyWhenLoadDoes) {
    // A valid tokenizer, no file at all, an empty vocabulary, an HTML page and a JSON error body.
    // check_tokenizer_file must accept and reject the same files as load, with the same text.
    const std::optional<std::string> contents[] = {sorvantel::testing::read_text(fixtures() / "base" / "tokenizer.json"),
                                                   std::nullopt, R"({"model": {"vocab": {}}})", "<!DOCTYPE html>",
                                                   R"({"error": "Repository not found"})"};
    for (const auto& tokenizer : contents) {
        // Labels failures with the first 40 characters of the file, or "(no file)".
        SCOPED_TRACE(tokenizer.value_or("(no file)").substr(0, 40));
        TempDir temp;
        const fs::path dir = temp / "moonshine-base";
        // Both ONNX files are valid here, so a failed load can only come from the tokenizer.
        copy_from_base(dir, {"encoder_model.onnx", "decoder_model_merged.onnx"});
        if (tokenizer) write_file(dir / "tokenizer.json", *tokenizer);
        auto loaded = MoonshineModel::load(dir, MoonshineVariant::Base, Quantization::None);
        auto checked = MoonshineModel::check_tokenizer_file(dir / "tokenizer.json");
        ASSERT_EQ(checked.has_value(), loaded.has_value()) << (loaded ? "" : loaded.error().text());
        if (!loaded) {
            EXPECT_EQ(checked.error().text(), loaded.error().text());
        }
    }
}

const std::string NOT_A_MODEL = "this is not an ONNX model\n";

// "inference error: " and the runtime's own words for the file it refuses.
std::function<std::string(const fs::path&)> runtime_refusal(const char* file) {
    // The expected text comes from asking the runtime itself to open the file, so the test does
    // not depend on how the runtime words its refusal.
    return [file](const fs::path& dir) {
        auto session = onnx::create_session(dir / file);
        return "inference error: " + (session ? std::string("(accepted)") : session.error().message);
    };
}

// Each missing file is reported as "model not found" with its full path, and with nothing present
// the encoder is named. QuantizedFileIsPreferred leaves a working encoder_model.onnx beside a
// broken encoder_model.int8.onnx; with Int8 the load fails on the int8 file, which shows that file
// is chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoonshineLoadError,
    ::testing::Values(
        LoadCase{"NoDirectory", [](const fs::path&) {},
                 [](const fs::path& dir) { return "model not found: " + (dir / "encoder_model.onnx").string(); }},
        LoadCase{"NoDecoder", [](const fs::path& dir) { copy_from_base(dir, {"encoder_model.onnx", "tokenizer.json"}); },
                 [](const fs::path& dir) {
                     return "model not found: " + (dir / "decoder_model_merged.onnx").string();
                 }},
        LoadCase{"NoTokenizer",
                 [](const fs::path& dir) { copy_from_base(dir, {"encoder_model.onnx", "decoder_model_merged.onnx"}); },
                 [](const fs::path& dir) { return "model not found: " + (dir / "tokenizer.json").string(); }},
        LoadCase{"TokenizerWithoutVocabulary",
                 [](const fs::path& dir) {
                     copy_from_base(dir, {"encoder_model.onnx", "decoder_model_merged.onnx"});
                     write_file(dir / "tokenizer.json", R"({"model": {"vocab": {}}})");
                 },
                 [](const fs::path&) { return std::string("config error: No vocabulary found in tokenizer.json"); }},
        LoadCase{"EncoderNotAModel",
                 [](const fs::path& dir) {
                     copy_from_base(dir, {"decoder_model_merged.onnx", "tokenizer.json"});
                     write_file(dir / "encoder_model.onnx", NOT_A_MODEL);
                 },
                 runtime_refusal("encoder_model.onnx")},
        LoadCase{"DecoderNotAModel",
                 [](const fs::path& dir) {
                     copy_from_base(dir, {"encoder_model.onnx", "tokenizer.json"});
                     write_file(dir / "decoder_model_merged.onnx", NOT_A_MODEL);
                 },
                 runtime_refusal("decoder_model_merged.onnx")},
        LoadCase{"QuantizedFileIsPreferred",
                 [](const fs::path& dir) {
                     copy_from_base(dir, {"encoder_model.onnx", "decoder_model_merged.onnx", "tokenizer.json"});
                     write_file(dir / "encoder_model.int8.onnx", NOT_A_MODEL);
                 },
                 runtime_refusal("encoder_model.int8.onnx"), Quantization::Int8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoonshineRecognize, DecodesTheToneRecording) {
    const MoonshineModel model = load("base");
    const std::vector<float> samples = wav_samples(fixtures() / "tone.wav");
    // tone.wav must give 48000 samples before its ids and text are compared.
    ASSERT_EQ(samples.size(), 48000U);

    auto tokens = model.generate(samples, BUDGET);
    ASSERT_TRUE(tokens) << tokens.error().text();
    EXPECT_THAT(*tokens, ElementsAreArray(SENTENCE_IDS));

    auto result = model.recognize(samples, BUDGET);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, SENTENCE);
    // Only the text is given, no segments.
    EXPECT_FALSE(result->segments.has_value());
}

// The same 2 s tone is recognized three times on one const model and must give the same text each
// time, so no decoding state may survive a call.
TEST(MoonshineRecognize, CallsAreIndependent) {
    const MoonshineModel model = load("base");
    const std::vector<float> samples = tone(32000);
    for (int run = 0; run < 3; ++run) {
        auto result = model.recognize(samples, BUDGET);
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(result->text, SENTENCE);
    }
}

TEST(MoonshineRecognize, SilenceEndsAtOnce) {
    const MoonshineModel model = load("base");
    // With one second of zeros the first choice is the end token, so only the start token 1 comes
    // back and the text is empty.
    auto tokens = model.generate(std::vector<float>(16000, 0.0F), BUDGET);
    ASSERT_TRUE(tokens) << tokens.error().text();
    EXPECT_THAT(*tokens, ElementsAre(1));
    auto result = model.recognize(std::vector<float>(16000, 0.0F), BUDGET);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "");
}

TEST(MoonshineRecognize, StopsAtTheTokenBudget) {
    const MoonshineModel model = load("base");
    // A budget of 3 keeps three tokens after the start token, which read as "Hold to talk"; a
    // budget of 0 returns only the start token.
    auto three = model.recognize(tone(16000), 3);
    ASSERT_TRUE(three) << three.error().text();
    EXPECT_EQ(three->text, "Hold to talk");

    auto none = model.generate(tone(16000), 0);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_THAT(*none, ElementsAre(1));
}

TEST(MoonshineRecognize, NinthRepeatEndsDecoding) {
    // This fixture keeps choosing one token: eight are kept and the ninth ends decoding.
    auto result = load("repeat").recognize(tone(16000), BUDGET);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "la la la la la la la la");
}

struct FolderCase {
    const char* name;
    const char* folder;
    const char* expected;  // the text, or the error's text
    MoonshineVariant variant = MoonshineVariant::Base;
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class MoonshineFixture : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MoonshineFixture, DecodesOrFailsAsExpected) {
    const MoonshineModel model = load(GetParam().folder, GetParam().variant);
    auto result = model.recognize(tone(16000), BUDGET);
    const std::string outcome = result ? result->text : result.error().text();
    EXPECT_EQ(outcome, GetParam().expected);
}

// MoonshineVariant{8} runs on the base fixture, so it must share that geometry. Each failing
// folder lacks or misshapes one output: a missing tensor is named, logits must have three axes and
// at least one position, and integer logits are refused when read as float.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoonshineFixture,
    ::testing::Values(
        FolderCase{"DeclaredMasksAreFed", "masks", SENTENCE},
        FolderCase{"LastSequencePositionIsRead", "two-positions", SENTENCE},
        FolderCase{"LargestVariantSharesTheGeometry", "base", SENTENCE, MoonshineVariant{8}},
        FolderCase{"NoHiddenState", "no-hidden-state", "inference error: Missing output: last_hidden_state"},
        FolderCase{"NoLogits", "no-logits", "inference error: Missing output: logits"},
        FolderCase{"LogitsWithTwoAxes", "flat-logits", "inference error: Unexpected logits shape: [1, 18]"},
        FolderCase{"LogitsWithoutPositions", "empty-logits", "inference error: Unexpected logits shape: [1, 0, 18]"},
        FolderCase{"IntegerLogits", "integer-logits",
                   "inference error: Data type mismatch: the tensor holds int64 and was read as float"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoonshineRecognize, SmallerVariantFeedsItsOwnCacheShape) {
    // Variant 0 has six layers of head size 36, which this eight-layer model refuses.
    const MoonshineModel model = load("base", MoonshineVariant{0});
    auto result = model.recognize(tone(16000), BUDGET);
    // Only the prefix is checked; the rest is the runtime's own wording.
    EXPECT_THAT(error_text(result), StartsWith("inference error: "));
}

struct DurationCase {
    const char* name;
    std::size_t samples;
    const char* error;  // empty: accepted
    friend void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
};

class MoonshineDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(MoonshineDuration, AcceptsOneTenthToSixtyFourSeconds) {
    // Static, so the fixture is loaded once for all duration cases.
    static const MoonshineModel model = load("base");
    auto result = model.recognize(tone(GetParam().samples), BUDGET);
    if (*GetParam().error == '\0') {
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(result->text, SENTENCE);
    } else {
        EXPECT_EQ(error_text(result), GetParam().error);
    }
}

// At 16000 samples per second, 1600 samples are 0.1 s and 1024000 are 64 s, and both are accepted.
// 1599 samples are 0.0999 s, shown rounded as 0.10s yet rejected. 1024001 samples are just over 64
// s and are shown as 64.00s.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoonshineDuration,
    ::testing::Values(
        DurationCase{"Empty", 0, "inference error: Audio duration must be between 0.1s and 64s, got 0.00s"},
        DurationCase{"JustShort", 1599, "inference error: Audio duration must be between 0.1s and 64s, got 0.10s"},
        DurationCase{"Shortest", 1600, ""},
        DurationCase{"Longest", 1024000, ""},
        DurationCase{"JustLong", 1024001, "inference error: Audio duration must be between 0.1s and 64s, got 64.00s"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
