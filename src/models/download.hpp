#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "models/catalogue.hpp"
#include "models/download_hooks.hpp"
#include "models/progress.hpp"

namespace sorvantel {

// The folder of `model`, downloading and installing it into the models
// folder first when find_installed does not find it. Progress texts go to
// `progress` on the calling thread, which this blocks for the whole
// download. A download that fails, or that lacks a file the model's loader
// reads, leaves nothing that counts as installed. While another download of
// the same model runs (in this or another process), this waits for it and
// takes its result.
std::expected<std::filesystem::path, std::string> ensure_installed(const ModelInfo& model, const ProgressFn& progress);

// The same with test seams for the HTTP client.
std::expected<std::filesystem::path, std::string> ensure_installed(const ModelInfo& model, const ProgressFn& progress,
                                                                   const DownloadHooks& hooks);

}  // namespace sorvantel
