#pragma once

#include <expected>

#include "main/app_error.hpp"
#include "main/cli.hpp"

namespace sorvantel {

// Bench mode: transcribes the WAV file named by `options.bench` with the
// configured model and prints the timings and the text.
std::expected<void, AppError> run_bench(const CliOptions& options);

}  // namespace sorvantel
