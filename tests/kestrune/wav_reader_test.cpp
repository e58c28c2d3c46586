/*
 * Runs read_wav_16k on files built in a temporary folder and checks either the float samples or
 * the exact error text. cases() describes each situation as a FileContent (a WAV generated from a
 * WavSpec, raw bytes, a folder, or nothing) together with the expected samples or error. The
 * parameterized test creates that content at in.wav, puts the real path where the expected text
 * says PATH, and requires every failure to be an Audio error. Two more tests read 100000 samples
 * and open a file with a non-ASCII name.
 */
#include "wav_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "os_errors.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace kestrune {
namespace {

using sorvantel::testing::WavSpec;
using sorvantel::testing::wav_bytes;

// Starts from the default WavSpec, which reads back as an empty sample list, and applies one
// change, so each case states only how it differs.
WavSpec with(auto&& change) {
    WavSpec spec;
    change(spec);
    return spec;
}

// A folder where the file should be.
struct Directory {};

// What a case puts at the path: a WAV made from a spec, raw bytes, a folder, or nothing.
using FileContent = std::variant<WavSpec, std::string, Directory, std::monostate>;

// Pairs a case name, which PrintTo shows alone in failure messages, with the file content and the
// expected result.
struct Case {
    std::string name;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    FileContent content;
    // Samples on success, or the error text with "PATH" standing for the file's path.
    std::variant<std::vector<float>, std::string> expected;
};

// Failures found while opening and parsing the header carry this prefix. Format mismatches and a
// short data chunk found later come as "audio error: " plus the text, without it.
const std::string OPEN_FAILED = "audio error: failed to open PATH: ";
const std::string SHORT_READ = "Failed to read enough bytes.";

// Keeps the first size bytes of a generated file; 30 and 36 cut it inside the fmt chunk and before
// the data chunk.
std::string truncated(const WavSpec& spec, std::size_t size) { return wav_bytes(spec).substr(0, size); }

std::vector<Case> cases() {
    // Each sample is divided by 32767, so 32767 maps to exactly 1.0, while -32768 comes out
    // slightly below -1.0.
    const std::vector<std::int16_t> extremes = {0, 32767, -32768, 16384, -1};
    const std::vector<float> converted = {0.0f, 1.0f, -32768.0f / 32767.0f, 16384.0f / 32767.0f, -1.0f / 32767.0f};
    return {
        {"plain_file_is_scaled_by_32767", with([&](WavSpec& s) { s.samples = extremes; }), converted},
        {"no_samples_is_an_empty_list", WavSpec{}, std::vector<float>{}},
        {"extensible_pcm_header", with([&](WavSpec& s) {
             s.samples = extremes;
             s.extensible = true;
         }),
         converted},
        {"other_chunks_are_skipped_with_padding", with([&](WavSpec& s) {
             s.samples = extremes;
             // The three-byte chunk has an odd size, so the reader must also step over its padding
             // byte to reach the data chunk.
             s.extra_chunk = std::string("odd", 3);
         }),
         converted},
        {"odd_trailing_data_byte_is_ignored", with([&](WavSpec& s) {
             s.samples = {7};
             // Three announced data bytes hold one full sample plus one extra byte, taken from the
             // trailing zero; that byte is dropped, leaving 7/32767.
             s.data_bytes = 3;
             s.trailing = std::string(1, '\0');
         }),
         std::vector<float>{7.0f / 32767.0f}},

        {"stereo", with([](WavSpec& s) {
             s.channels = 2;
             s.block_align = 4;
         }),
         "audio error: Expected 1 channels, found 2"},
        {"stereo_44k_names_only_the_channels", with([](WavSpec& s) {
             // Both the channel count and the rate are wrong here, yet only the channel count is
             // reported.
             s.channels = 2;
             s.block_align = 4;
             s.sample_rate = 44100;
         }),
         "audio error: Expected 1 channels, found 2"},
        {"mono_44k", with([](WavSpec& s) { s.sample_rate = 44100; }),
         "audio error: Expected 16000 Hz sample rate, found 44100 Hz"},
        {"24_bit", with([](WavSpec& s) {
             s.bits_per_sample = 24;
             s.block_align = 3;
         }),
         "audio error: Expected 16 bits per sample, found 24"},
        {"32_bit_float", with([](WavSpec& s) {
             // A 32-bit float file fails on bit depth first. The 16-bit float case below passes
             // that check and fails on the sample format.
             s.format_code = 3;
             s.bits_per_sample = 32;
             s.block_align = 4;
         }),
         "audio error: Expected 16 bits per sample, found 32"},
        {"16_bit_float", with([](WavSpec& s) { s.format_code = 3; }),
         "audio error: Expected Int sample format, found Float"},

        {"data_chunk_announces_more_than_the_file_holds", with([](WavSpec& s) {
             s.samples = {1, 2};
             // Six bytes are announced but only four exist, so the read falls short after the
             // header has been accepted.
             s.data_bytes = 6;
         }),
         "audio error: " + SHORT_READ},
        {"data_chunk_announces_4_gib", with([](WavSpec& s) {
             s.samples = {1, 2};
             // A length near 4 GiB over four real bytes gives the same short-read error.
             s.data_bytes = 0xFFFFFFFE;
         }),
         "audio error: " + SHORT_READ},
        {"16_bit_samples_in_wider_slots", with([](WavSpec& s) {
             // Mono 16-bit samples in 4-byte slots pass the header checks but fail once the
             // samples are read.
             s.block_align = 4;
             s.samples = {1, 2};
         }),
         "audio error: The sample has more bits than the destination type."},

        {"missing_file", std::monostate{}, OPEN_FAILED + NO_SUCH_FILE_TEXT},
        {"a_folder", Directory{}, OPEN_FAILED + OPEN_A_FOLDER_TEXT},
        {"empty_file", std::string(), OPEN_FAILED + SHORT_READ},
        {"ends_inside_the_fmt_chunk", truncated(WavSpec{}, 30), OPEN_FAILED + SHORT_READ},
        {"ends_before_the_data_chunk", truncated(WavSpec{}, 36), OPEN_FAILED + SHORT_READ},
        {"chunk_length_past_the_end", with([](WavSpec& s) { s.extra_chunk_length = 0xFFFFFFF0; }),
         OPEN_FAILED + SHORT_READ},
        {"not_riff", std::string("RIFX\x24\0\0\0WAVE", 12), OPEN_FAILED + "Ill-formed WAVE file: no RIFF tag found"},
        {"not_wave", std::string("RIFF\x24\0\0\0AVI ", 12), OPEN_FAILED + "Ill-formed WAVE file: no WAVE tag found"},
        {"block_align_zero", with([](WavSpec& s) { s.block_align = 0; }),
         OPEN_FAILED + "Ill-formed WAVE file: the block align is not a positive multiple of the channel count"},
        {"zero_channels", with([](WavSpec& s) { s.channels = 0; }),
         OPEN_FAILED + "Ill-formed WAVE file: the file has zero channels"},
        {"bits_wider_than_the_slot", with([](WavSpec& s) { s.block_align = 1; }),
         OPEN_FAILED + "Ill-formed WAVE file: the bits per sample do not fit the block align"},
        {"fmt_chunk_too_short", with([](WavSpec& s) { s.fmt_length = 14; }),
         OPEN_FAILED + "Ill-formed WAVE file: the fmt chunk is too short"},
        {"data_before_fmt", std::string("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20),
         OPEN_FAILED + "Ill-formed WAVE file: the data chunk comes before the fmt chunk"},
        {"a_law", with([](WavSpec& s) {
             // Format code 6 with 8-bit samples is refused while the file is opened.
             s.format_code = 6;
             s.bits_per_sample = 8;
             s.block_align = 1;
         }),
         OPEN_FAILED + "The wave format of the file is not supported."},
    };
}

class ReadWav : public ::testing::TestWithParam<Case> {};

TEST_P(ReadWav, GivesSamplesOrTheExactError) {
    const Case& c = GetParam();
    sorvantel::testing::TempDir dir;
    const auto path = dir / "in.wav";
    // Only one of these three branches applies; a monostate case writes nothing, so the path does
    // not exist.
    if (auto* spec = std::get_if<WavSpec>(&c.content)) sorvantel::testing::write_text(path, wav_bytes(*spec));
    if (auto* raw = std::get_if<std::string>(&c.content)) sorvantel::testing::write_text(path, *raw);
    if (std::holds_alternative<Directory>(c.content)) std::filesystem::create_directory(path);

    auto got = read_wav_16k(path);
    if (auto* samples = std::get_if<std::vector<float>>(&c.expected)) {
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_EQ(*got, *samples);
    } else {
        ASSERT_FALSE(got.has_value());
        std::string want = std::get<std::string>(c.expected);
        // Only the first PATH is replaced, using the form path.string() gives.
        if (auto at = want.find("PATH"); at != std::string::npos) want.replace(at, 4, path.string());
        // Open failures and format failures alike must arrive as the Audio alternative.
        EXPECT_TRUE(std::holds_alternative<EngineError::Audio>(got.error().value()));
        EXPECT_EQ(got.error().text(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadWav, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ReadWav, ReadsMoreThanOneBlockOfSamples) {
    WavSpec spec;
    // The values climb from -32768 and wrap after 65536 samples. The last one is 99999 % 65536 -
    // 32768 = 1695, so the final check expects 1695/32767.
    for (int i = 0; i < 100000; ++i) spec.samples.push_back(static_cast<std::int16_t>(i % 65536 - 32768));
    sorvantel::testing::TempDir dir;
    sorvantel::testing::write_text(dir / "long.wav", wav_bytes(spec));

    auto got = read_wav_16k(dir / "long.wav");
    ASSERT_TRUE(got.has_value()) << got.error().text();
    ASSERT_EQ(got->size(), spec.samples.size());
    EXPECT_EQ(got->back(), static_cast<float>(spec.samples.back()) / 32767.0f);
}

// The path reaches the system as it is (UTF-16 on Windows), whatever the
// system's code page, and an error shows it as UTF-8.
TEST(ReadWav, OpensANameOutsideAnyCodePageAndShowsItAsUtf8) {
    sorvantel::testing::TempDir dir;
    const std::filesystem::path name(u8"録音 ü.wav");
    sorvantel::testing::write_text(dir / name, wav_bytes(with([](WavSpec& s) { s.samples = {32767}; })));
    auto got = read_wav_16k(dir / name);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, std::vector<float>{1.0f});

    const auto missing = dir / std::filesystem::path(u8"無い.wav");
    auto error = read_wav_16k(missing);
    ASSERT_FALSE(error.has_value());
    // u8string gives the path's UTF-8 bytes, which are copied into a std::string to match the char
    // text the error returns.
    const std::u8string shown = missing.u8string();
    EXPECT_EQ(error.error().text(), "audio error: failed to open " + std::string(shown.begin(), shown.end()) + ": " +
                                        NO_SUCH_FILE_TEXT);
}

}  // namespace
}  // namespace kestrune
