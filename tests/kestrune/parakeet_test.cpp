/*
 * Tests the Parakeet speech model end to end against fixture folders in the build folder. It
 * covers loading the encoder, decoder and vocabulary, recognizing WAV samples into text with a
 * timed segment per token, word or sentence, and the exact error texts for broken folders and
 * broken models. A single Int8 model from fixtures()/model is loaded once and shared by the
 * recognition tests, while the error tests load their own folder, each broken in one way. Expected
 * times come from encoder frame indices at 0.08 s per frame less a 0.25 s lead-in, clamped at
 * zero.
 */
#include "onnx/parakeet/model.hpp"

#include <fstream>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "os_errors.hpp"
#include "wav_samples.hpp"

namespace kestrune {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture folders are looked up under the test build folder.
std::filesystem::path fixtures() { return sorvantel::testing::build_dir() / "fixtures/parakeet"; }

// Seconds of encoder frame `frame` in the caller's audio (lead-in taken off).
float frame_seconds(std::size_t frame) { return std::max(static_cast<float>(frame) * 0.08f - 0.25f, 0.0f); }

const ParakeetModel& model() {
    // The lambda runs once, on first use. A failed load throws with the error text, so each test
    // that uses model() fails with the loader's message rather than running without a model.
    static const ParakeetModel loaded = [] {
        auto made = ParakeetModel::load(fixtures() / "model", Quantization::Int8);
        if (!made) throw std::runtime_error(made.error().text());
        return std::move(*made);
    }();
    return loaded;
}

// One expected token: its text and the encoder frame it is emitted on.
struct Emitted {
    const char* token;
    std::size_t frame;
};

// Expected tokens are listed in emitted order; an empty list means no segments at all.
struct UtteranceCase {
    const char* name;
    const char* wav;
    const char* text;
    std::vector<Emitted> tokens;
    friend void PrintTo(const UtteranceCase& c, std::ostream* os) { *os << c.name; }
};

class Recognize : public ::testing::TestWithParam<UtteranceCase> {};

TEST_P(Recognize, GivesTheTextAndATimedSegmentPerToken) {
    const UtteranceCase& c = GetParam();
    auto result = model().recognize(wav_samples(fixtures() / c.wav));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, c.text);
    ASSERT_TRUE(result->segments);
    ASSERT_EQ(result->segments->size(), c.tokens.size());
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
        const TranscriptionSegment& segment = (*result->segments)[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(segment.text, c.tokens[i].token);
        EXPECT_FLOAT_EQ(segment.start, frame_seconds(c.tokens[i].frame));
        // A token ends where the next one starts, and the last ends 0.05 s after its own frame.
        // For example, "." on frame 6 ends at 6 × 0.08 + 0.05 − 0.25 = 0.28 s, and frame 4 starts
        // at 4 × 0.08 − 0.25 = 0.07 s.
        const float end = i + 1 < c.tokens.size()
                              ? frame_seconds(c.tokens[i + 1].frame)
                              : std::max(static_cast<float>(c.tokens[i].frame) * 0.08f + 0.05f - 0.25f, 0.0f);
        EXPECT_FLOAT_EQ(segment.end, end);
    }
}

// Encoder frame 4 is the first frame of the audio after the lead-in; on each
// frame the fixture emits tokens up to its tone's count, so blanks between,
// ten tokens on one frame (the cap) and its remainder on the next are all here.
INSTANTIATE_TEST_SUITE_P(
    Utterances, Recognize,
    ::testing::Values(
        UtteranceCase{"HelloWorld",
                      "hello_world.wav",
                      "hello, world.",
                      {{" hello", 4}, {",", 4}, {" wor", 6}, {"ld", 6}, {".", 6}}},
        UtteranceCase{"CappedAtTenPerFrame",
                      "full.wav",
                      "hello, world. 3.5 ça va? the end!",
                      {{" hello", 4}, {",", 4}, {" wor", 4}, {"ld", 4}, {".", 4}, {" 3", 4}, {".", 4}, {"5", 4},
                       {" ça", 4}, {" va", 4}, {"?", 5}, {" the", 5}, {" end", 5}, {"!", 5}}},
        UtteranceCase{"Silence", "silence.wav", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no samples the lead-in alone is still run, giving empty text and a present but empty
// segment list.
TEST(Recognize, NoSamplesRunsOnTheLeadInAlone) {
    auto result = model().recognize({});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "");
    ASSERT_TRUE(result->segments);
    EXPECT_THAT(*result->segments, IsEmpty());
}

// recognize_padded takes the samples as given, adding no lead-in, so no encoder frame is produced
// and the decoder runs no step.
TEST(Recognize, NoEncoderFrameGivesNoStep) {
    // 1000 samples make six hops, not one whole frame.
    auto result = model().recognize_padded(std::vector<float>(1000, 0.0f), TimestampGranularity::Token);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "");
    EXPECT_THAT(*result->segments, IsEmpty());
}

// Words join tokens up to the next token that starts with a space, so " wor", "ld" and "." become
// "world.". The sentence "ça va?" runs from " ça" on frame 4 to the start of " the" on frame 5,
// which is 0.15 s.
TEST(Recognize, GroupsWordsAndSentences) {
    const std::vector<float> samples = wav_samples(fixtures() / "full.wav");
    auto words = model().recognize(samples, {TimestampGranularity::Word});
    ASSERT_TRUE(words) << words.error().text();
    std::vector<std::string> texts;
    for (const auto& segment : *words->segments) texts.push_back(segment.text);
    EXPECT_THAT(texts, ElementsAre("hello,", "world.", "3.5", "ça", "va?", "the", "end!"));

    auto sentences = model().recognize(samples, {TimestampGranularity::Segment});
    ASSERT_TRUE(sentences) << sentences.error().text();
    ASSERT_EQ(sentences->segments->size(), 4u);
    EXPECT_EQ((*sentences->segments)[0].text, "hello, world.");
    EXPECT_EQ((*sentences->segments)[1].text, "3.5");
    EXPECT_EQ((*sentences->segments)[2].text, "ça va?");
    EXPECT_EQ((*sentences->segments)[3].text, "the end!");
    EXPECT_FLOAT_EQ((*sentences->segments)[2].start, frame_seconds(4));
    EXPECT_FLOAT_EQ((*sentences->segments)[2].end, frame_seconds(5));
    EXPECT_FLOAT_EQ((*sentences->segments)[3].start, frame_seconds(5));
}

// Equal results from two calls on the shared model show that recognize carries no decoder state
// from one call to the next.
TEST(Recognize, CallsAreIndependent) {
    const std::vector<float> samples = wav_samples(fixtures() / "hello_world.wav");
    auto first = model().recognize(samples);
    auto second = model().recognize(samples);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, second->text);
}

struct LoadErrorCase {
    const char* name;
    const char* folder;
    std::string text;  // "{dir}" stands for the folder's path and the separator after it
    friend void PrintTo(const LoadErrorCase& c, std::ostream* os) { *os << c.name; }
};

class LoadError : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(LoadError, NamesWhatIsWrong) {
    const std::filesystem::path dir = fixtures() / GetParam().folder;
    auto loaded = ParakeetModel::load(dir, Quantization::Int8);
    ASSERT_FALSE(loaded);
    std::string expected = GetParam().text;
    // dir / "" appends the platform's separator, so "{dir}encoder-model.onnx" becomes the full
    // path of that file.
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, (dir / "").string());
    EXPECT_EQ(loaded.error().text(), expected);
}

// The absent folder reports the encoder first, so the encoder is looked for before the decoder. A
// missing vocabulary gives the bare system text, and a vocabulary without "<blk>" has its own
// message.
INSTANTIATE_TEST_SUITE_P(
    Folders, LoadError,
    ::testing::Values(
        LoadErrorCase{"NoFolder", "absent", "inference error: File at `{dir}encoder-model.onnx` does not exist"},
        LoadErrorCase{"NoDecoder", "no_decoder",
                      "inference error: File at `{dir}decoder_joint-model.onnx` does not exist"},
        LoadErrorCase{"NoVocabulary", "no_vocab", NO_SUCH_FILE_TEXT},
        LoadErrorCase{"NoBlank", "no_blank", "Missing <blk> token in vocabulary"}),
    [](const auto& info) { return std::string(info.param.name); });

// A downloaded vocabulary is checked before it is installed: the check and
// the loader must agree on every file.
TEST(CheckVocabFile, FailsExactlyWhenLoadDoes) {
    // For each folder, the check and the load must agree on success, and on failure must give the
    // same text; "model" must pass both.
    for (const char* folder : {"model", "no_vocab", "no_blank"}) {
        SCOPED_TRACE(folder);
        auto loaded = ParakeetModel::load(fixtures() / folder, Quantization::Int8);
        auto checked = ParakeetModel::check_vocab_file(fixtures() / folder / "vocab.txt");
        ASSERT_EQ(checked.has_value(), loaded.has_value()) << (loaded ? "" : loaded.error().text());
        if (!loaded) {
            EXPECT_EQ(checked.error().text(), loaded.error().text());
        }
    }
}

// This folder has no int8 decoder file, so the load must take the unsuffixed one, as
// resolve_model_file does for a missing quantized file.
TEST(Load, FallsBackToThePlainDecoderFile) {
    auto loaded = ParakeetModel::load(fixtures() / "plain_decoder", Quantization::Int8);
    ASSERT_TRUE(loaded) << loaded.error().text();
    auto result = loaded->recognize(wav_samples(fixtures() / "hello_world.wav"));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "hello, world.");
}

// The fixture vocabulary has 15 entries with "<blk>" last, and its index 14 becomes blank_idx.
TEST(Load, ReadsTheVocabulary) {
    const ParakeetModel::Parts& parts = model().parts();
    EXPECT_EQ(parts.vocab_size, 15u);
    EXPECT_EQ(parts.blank_idx, 14);
    EXPECT_EQ(parts.vocab[1], " hello");
    EXPECT_EQ(parts.vocab[14], "<blk>");
}

// The good model is copied, and only nemo128.onnx is replaced by text, so the failure comes from
// the runtime and its message must name that file.
TEST(Load, FileTheRuntimeRefusesGivesItsMessage) {
    sorvantel::testing::TempDir dir;
    std::filesystem::copy(fixtures() / "model", dir.path(), std::filesystem::copy_options::recursive);
    std::ofstream(dir / "nemo128.onnx", std::ios::trunc) << "not a model";
    auto loaded = ParakeetModel::load(dir.path(), Quantization::Int8);
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error().text(), ::testing::StartsWith("inference error: "));
    EXPECT_THAT(loaded.error().text(), ::testing::HasSubstr("nemo128.onnx"));
}

// What users see of the engine is its error texts; it writes no log of its own.
TEST(Engine, WritesNothingToStandardError) {
    ::testing::internal::CaptureStderr();
    {
        // The block covers a refused load, a load that only fails inside recognize, and a good
        // recognize. It also makes their objects be destroyed before the capture is read, so
        // anything printed on teardown is caught too.
        auto refused = ParakeetModel::load(fixtures() / "no_decoder", Quantization::Int8);
        auto broken = ParakeetModel::load(fixtures() / "flat_output_states_2", Quantization::Int8);
        ASSERT_TRUE(broken);
        auto failed = broken->recognize(wav_samples(fixtures() / "hello_world.wav"));
        auto result = model().recognize(wav_samples(fixtures() / "full.wav"));
        EXPECT_FALSE(refused);
        EXPECT_FALSE(failed);
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A folder that loads but whose model makes recognize fail, and the exact text expected.
struct DecodeErrorCase {
    const char* name;
    const char* folder;
    const char* text;
    friend void PrintTo(const DecodeErrorCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeError : public ::testing::TestWithParam<DecodeErrorCase> {};

TEST_P(DecodeError, IsAnInferenceErrorNeverABadRead) {
    auto loaded = ParakeetModel::load(fixtures() / GetParam().folder, Quantization::Int8);
    ASSERT_TRUE(loaded) << loaded.error().text();
    auto result = loaded->recognize(wav_samples(fixtures() / "hello_world.wav"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), GetParam().text);
}

// The overflow case asks for 2^61 × 1 × 8 = 2^64 elements, which wraps to 0 in 64-bit arithmetic.
// It must still be reported as too large, like the 2 × 1 × 2^40 case.
INSTANTIATE_TEST_SUITE_P(
    Folders, DecodeError,
    ::testing::Values(
        DecodeErrorCase{"NoFeaturesLens", "no_features_lens", "inference error: Missing output: features_lens"},
        DecodeErrorCase{"NoEncodedLengths", "no_encoded_lengths", "inference error: Missing output: encoded_lengths"},
        DecodeErrorCase{"RenamedStates", "renamed_states", "inference error: Missing input: input_states_1"},
        DecodeErrorCase{"NoSecondState", "no_output_states_2", "inference error: Missing output: output_states_2"},
        DecodeErrorCase{"FlatSecondState", "flat_output_states_2",
                        "inference error: ShapeError/IncompatibleShape: incompatible shapes"},
        DecodeErrorCase{"FlatEncoderOutputs", "flat_encoder_outputs",
                        "inference error: ShapeError/IncompatibleShape: incompatible shapes"},
        DecodeErrorCase{"ScoresWithoutBatchRow", "scores_without_batch",
                        "inference error: ShapeError/OutOfBounds: out of bounds indexing"},
        // A zero state of what the model declares would not fit in memory.
        DecodeErrorCase{"HugeStates", "huge_states",
                        "inference error: input_states_1 of shape [2, 1, 1099511627776] is too large (more than "
                        "1024 MiB)"},
        DecodeErrorCase{"StateSizesPast64Bits", "overflowing_states",
                        "inference error: input_states_1 of shape [2305843009213693952, 1, 8] is too large (more "
                        "than 1024 MiB)"},
        // 10240 samples with the lead-in: 64 hops, 8 frames, 11 claimed.
        DecodeErrorCase{"LengthsBeyondFrames", "lengths_beyond_frames",
                        "inference error: Encoded length 11 is outside the 8 encoder frames"}),
    [](const auto& info) { return std::string(info.param.name); });

// A model with no scores output makes every step count as blank, so even full.wav gives empty text
// and no segments.
TEST(Recognize, NoScoresCountAsBlank) {
    auto loaded = ParakeetModel::load(fixtures() / "no_scores", Quantization::Int8);
    ASSERT_TRUE(loaded) << loaded.error().text();
    auto result = loaded->recognize(wav_samples(fixtures() / "full.wav"));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->text, "");
    EXPECT_THAT(*result->segments, IsEmpty());
}

}  // namespace
}  // namespace kestrune
