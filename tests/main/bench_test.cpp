#include "main/bench.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "support/program_data_dir.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::build_dir;

const fs::path PARAKEET_DIR = build_dir() / "fixtures" / "parakeet" / "model";
const fs::path PARAKEET_WAV = build_dir() / "fixtures" / "parakeet" / "hello_world.wav";
const fs::path MOONSHINE_DIR = build_dir() / "fixtures" / "moonshine" / "base";
const fs::path MOONSHINE_WAV = build_dir() / "fixtures" / "moonshine" / "tone.wav";

#ifdef _WIN32
// A folder that does not exist, and the path that the engine names in it.
const fs::path NO_MODEL_DIR = "C:\\nonexistent\\model";
const std::string NO_ENCODER = "C:\\nonexistent\\model\\encoder-model.onnx";
const std::string NO_SUCH_FILE = os_error_text(2);  // ERROR_FILE_NOT_FOUND, as the system words it
#else
const fs::path NO_MODEL_DIR = "/nonexistent/model";
const std::string NO_ENCODER = "/nonexistent/model/encoder-model.onnx";
const std::string NO_SUCH_FILE = "No such file or directory (os error 2)";
#endif

testing::ProgramOptions program_options() {
    testing::ProgramOptions options;
#ifdef _WIN32
    // Without a display Wine's DXGI has no adapter, and ONNX Runtime says so
    // on standard error when it looks for devices; a real Windows has one.
    options.env["WINE_D3D_CONFIG"] = "renderer=no3d";
#endif
    return options;
}

TEST(BenchRunLine, FormatsSecondsMillisecondsAndFactor) {
    EXPECT_EQ(bench_run_line(1, 10.0f, 0.25), "run 1: 10.0s audio in 250ms (40x realtime)");
    EXPECT_EQ(bench_run_line(2, 0.39f, 0.0125), "run 2: 0.4s audio in 12ms (31x realtime)");
    EXPECT_EQ(bench_run_line(3, 0.0f, 0.004), "run 3: 0.0s audio in 4ms (0x realtime)");
}

TEST(BenchRunLine, ARunOfNoMeasurableTimeIsInfinitelyFast) {
    EXPECT_EQ(bench_run_line(1, 1.0f, 0.0), "run 1: 1.0s audio in 0ms (infx realtime)");
}

// Masks what varies from run to run: the seconds of the load lines and the
// milliseconds and factor of the run lines.
std::string masked(const std::string& err) {
    std::string out = std::regex_replace(err, std::regex(R"(in \d+\.\d\ds\n)"), "in #.##s\n");
    return std::regex_replace(out, std::regex(R"(in \d+ms \((\d+|inf)x realtime\))"), "in #ms (#x realtime)");
}

std::string load_lines(const std::string& model_id) {
    return model_id + " loaded in #.##s\nwarmed up in #.##s\n";
}

std::string run_lines(const std::string& audio_seconds) {
    std::string out;
    for (int run = 1; run <= 3; ++run)
        out += "run " + std::to_string(run) + ": " + audio_seconds + "s audio in #ms (#x realtime)\n";
    return out;
}

struct Case {
    std::string name;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    // The `model` setting written to settings.json; none keeps the default.
    std::optional<std::string> model_setting;
    // The --model-dir argument; none leaves it out.
    std::optional<fs::path> model_dir;
    // The Moonshine fixture is installed in the data folder's models folder.
    bool moonshine_installed;
    // The WAV file, or a function that writes one into the given folder and gives its path.
    std::function<fs::path(const fs::path&)> wav;
    int exit_code;
    std::string out;
    // Masked as by masked(); "WAV" and "DIR" stand for the paths.
    std::string err;
};

std::function<fs::path(const fs::path&)> existing(const fs::path& path) {
    return [path](const fs::path&) { return path; };
}

std::function<fs::path(const fs::path&)> written(testing::WavSpec spec) {
    return [spec](const fs::path& dir) {
        testing::write_text(dir / "in.wav", testing::wav_bytes(spec));
        return dir / "in.wav";
    };
}

std::function<fs::path(const fs::path&)> missing() {
    return [](const fs::path& dir) { return dir / "missing.wav"; };
}

testing::WavSpec stereo() {
    testing::WavSpec spec;
    spec.channels = 2;
    spec.block_align = 4;
    return spec;
}

testing::WavSpec mono_44k() {
    testing::WavSpec spec;
    spec.sample_rate = 44100;
    return spec;
}

testing::WavSpec cut_short() {
    testing::WavSpec spec;
    spec.samples = {1, 2, 3};
    spec.data_bytes = 32000;
    return spec;
}

const std::string WAV_ERROR = "Error: failed to read wav (need 16 kHz mono PCM): audio error: ";

std::vector<Case> cases() {
    return {
        {"parakeet", std::nullopt, PARAKEET_DIR, false, existing(PARAKEET_WAV), 0, "text: hello, world.\n",
         load_lines("parakeet-v3") + run_lines("0.4")},
        {"moonshine_from_the_setting", "moonshine-base", MOONSHINE_DIR, false, existing(MOONSHINE_WAV), 0,
         "text: Hold to talk, café ☕\n", load_lines("moonshine-base") + run_lines("3.0")},
        {"moonshine_installed_in_the_data_folder", "moonshine-base", std::nullopt, true, existing(MOONSHINE_WAV), 0,
         "text: Hold to talk, café ☕\n", load_lines("moonshine-base") + run_lines("3.0")},
        {"zero_samples_with_parakeet", std::nullopt, PARAKEET_DIR, false, written(testing::WavSpec{}), 0, "text: \n",
         load_lines("parakeet-v3") + run_lines("0.0")},

        {"unknown_model_setting", "Parakeet-V3", std::nullopt, false, existing(PARAKEET_WAV), 1, "",
         "Error: unknown model id: Parakeet-V3\n"},
        {"unknown_model_setting_with_a_folder", "whisper", PARAKEET_DIR, false, existing(PARAKEET_WAV), 1, "",
         "Error: unknown model id: whisper\n"},
        {"model_folder_missing", std::nullopt, NO_MODEL_DIR, false, existing(PARAKEET_WAV), 1, "",
         "Error: failed to load parakeet-v3: inference error: File at `" + NO_ENCODER + "` does not exist\n"},
        {"stereo_wav_after_the_load", std::nullopt, PARAKEET_DIR, false, written(stereo()), 1, "",
         load_lines("parakeet-v3") + WAV_ERROR + "Expected 1 channels, found 2\n"},
        {"wav_at_44k", "moonshine-base", MOONSHINE_DIR, false, written(mono_44k()), 1, "",
         load_lines("moonshine-base") + WAV_ERROR + "Expected 16000 Hz sample rate, found 44100 Hz\n"},
        {"wav_missing", std::nullopt, PARAKEET_DIR, false, missing(), 1, "",
         load_lines("parakeet-v3") + WAV_ERROR + "failed to open WAV: " + NO_SUCH_FILE + "\n"},
        {"wav_cut_short", std::nullopt, PARAKEET_DIR, false, written(cut_short()), 1, "",
         load_lines("parakeet-v3") + WAV_ERROR + "Failed to read enough bytes.\n"},
        {"run_fails_on_too_little_audio", "moonshine-base", MOONSHINE_DIR, false, written(testing::WavSpec{}), 1, "",
         load_lines("moonshine-base") +
             "Error: transcription failed: inference error: Audio duration must be between 0.1s and 64s, got "
             "0.00s\n"},
    };
}

class BenchMode : public ::testing::TestWithParam<Case> {};

TEST_P(BenchMode, PrintsTheRunsAndTheTextOrTheError) {
    const Case& c = GetParam();
    testing::ProgramDataDir data;
    testing::TempDir files;
    if (c.model_setting) testing::write_text(data.data() / "settings.json", "{\"model\": \"" + *c.model_setting + "\"}");
    if (c.moonshine_installed) {
        fs::create_directories(data.data() / "models");
        fs::copy(MOONSHINE_DIR, data.data() / "models" / "moonshine-base", fs::copy_options::recursive);
    }
    const fs::path wav = c.wav(files.path());

    std::vector<std::string> argv = {testing::sorvantel_binary().string()};
    if (c.model_dir) argv.insert(argv.end(), {"--model-dir", c.model_dir->string()});
    argv.insert(argv.end(), {"bench", wav.string()});
    const auto result = testing::run_program(argv, program_options());

    std::string want_err = c.err;
    if (auto at = want_err.find("WAV"); at != std::string::npos) want_err.replace(at, 3, wav.string());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(masked(result.err), want_err);
}

INSTANTIATE_TEST_SUITE_P(Cases, BenchMode, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Error texts carry bytes of the model's files and of its path, and ONNX
// Runtime quotes the path as it is; standard error gets them as U+FFFD.
TEST(BenchModeErrors, ReachStandardErrorAsValidUtf8) {
    testing::ProgramDataDir data;
    testing::TempDir files;
    const fs::path moonshine = files / "moonshine";
    fs::copy(MOONSHINE_DIR, moonshine, fs::copy_options::recursive);
    testing::write_text(moonshine / "tokenizer.json", "{\"model\": \xFF}");

    struct Run {
        std::string model;
        fs::path dir;
        std::string err;
    };
    std::vector<Run> runs = {
        {"moonshine-base", moonshine,
         "Error: failed to load moonshine-base: config error: syntax error while parsing value - invalid literal; "
         "last read: '\"model\": \uFFFD' at line 1 column 11\n"},
    };
#ifndef _WIN32
    // A Windows command line is text: such a name cannot be passed on it.
    const fs::path parakeet = files / "parakeet\xFF";
    fs::copy(PARAKEET_DIR, parakeet, fs::copy_options::recursive);
    testing::write_text(parakeet / "nemo128.onnx", "not a model");
    runs.push_back({"parakeet-v3", parakeet,
                    "Error: failed to load parakeet-v3: inference error: Load model from " + files.path().string() +
                        "/parakeet\uFFFD/nemo128.onnx failed:Protobuf parsing failed.\n"});
#endif
    for (const Run& run : runs) {
        testing::write_text(data.data() / "settings.json", "{\"model\": \"" + run.model + "\"}");
        const auto result = testing::run_program({testing::sorvantel_binary().string(), "--model-dir",
                                                  run.dir.string(), "bench", MOONSHINE_WAV.string()},
                                                 program_options());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, run.err);
    }
}

// A model that is not installed is downloaded before the WAV file is looked
// at; here the download cannot reach anything (a proxy on a closed loopback
// port), and its error ends the run.
TEST(BenchModeDownload, ComesBeforeTheWavAndItsErrorEndsTheRun) {
    testing::ProgramDataDir data;
    testing::TempDir files;
    testing::write_text(data.data() / "settings.json", R"({"model": "moonshine-base"})");
    testing::write_text(files / "stereo.wav", testing::wav_bytes(stereo()));

    testing::ProgramOptions options = program_options();
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        options.env[name] = "http://127.0.0.1:1";
    for (const char* name : {"NO_PROXY", "no_proxy"}) options.env[name] = std::nullopt;
    const auto result =
        testing::run_program({testing::sorvantel_binary().string(), "bench", (files / "stereo.wav").string()}, options);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    const std::string progress = "Downloading Tellin (70 MB) ...\nDownloading encoder_model.onnx ...\nError: ";
    EXPECT_EQ(result.err.substr(0, progress.size()), progress) << result.err;
    EXPECT_EQ(result.err.find("loaded in"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("failed to read wav"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace sorvantel
