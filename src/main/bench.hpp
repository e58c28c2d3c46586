#pragma once

#include <expected>
#include <string>

#include "main/app_error.hpp"
#include "main/cli.hpp"

namespace sorvantel {

// Bench mode: transcribes the WAV file named by `options.bench` with the
// configured model three times, logs each run's timing and prints the text.
std::expected<void, AppError> run_bench(const CliOptions& options);

// "run {}: {:.1f}s audio in {:.0f}ms ({:.0f}x realtime)"; a run that took no
// measurable time is "inf" times realtime.
std::string bench_run_line(int run, float audio_seconds, double elapsed_seconds);

}  // namespace sorvantel
