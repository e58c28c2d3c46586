#include "main/bench.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "engine/elapsed.hpp"
#include "engine/speech_engine.hpp"
#include "kestrune/kestrune.hpp"
#include "base/os_error.hpp"
#include "settings/settings.hpp"

namespace sorvantel {
namespace {

constexpr int BENCH_RUNS = 3;

// Bench mode's download progress: each text on its own log line.
void bench_progress(std::string text) { log_line(text); }

AppError wav_read_error(const kestrune::EngineError& error) {
    return AppError{fmt::format("failed to read wav (need 16 kHz mono PCM): {}", error.text()), {}};
}

// The text is the result of the whole run, so a failed write must not pass as success.
std::expected<void, AppError> print_text(const std::string& text) {
    const std::string line = fmt::format("text: {}\n", text);
    if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0) return {};
    return std::unexpected(AppError{fmt::format("could not write to standard output: {}", os_error_text(errno)), {}});
}

}  // namespace

std::string bench_run_line(int run, float audio_seconds, double elapsed_seconds) {
    const double realtime = static_cast<double>(audio_seconds) / elapsed_seconds;
    return fmt::format("run {}: {:.1f}s audio in {:.0f}ms ({:.0f}x realtime)", run, audio_seconds,
                       elapsed_seconds * 1000.0, realtime);
}

std::expected<void, AppError> run_bench(const CliOptions& options) {
    const Settings settings = load_settings();
    auto engine = load_engine(settings.model, options.model_dir, bench_progress);
    if (!engine) return std::unexpected(AppError{std::move(engine.error()), {}});

    // The file is read only once the model is ready, so a bad file still shows the load.
    auto samples = kestrune::read_wav_16k(options.bench.value_or(std::filesystem::path{}));
    if (!samples) return std::unexpected(wav_read_error(samples.error()));
    const float audio_seconds =
        static_cast<float>(samples->size()) / static_cast<float>(kestrune::TARGET_SAMPLE_RATE);

    std::string text;
    for (int run = 1; run <= BENCH_RUNS; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto result = speech_to_text(*engine, *samples);
        const double elapsed = seconds_since(start);
        if (!result) return std::unexpected(AppError{std::move(result.error()), {}});
        text = std::move(*result);
        log_line(bench_run_line(run, audio_seconds, elapsed));
    }
    auto printed = print_text(text);
    drop_speech_engine(std::move(*engine));
    return printed;
}

}  // namespace sorvantel
