#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/catalogue.hpp"

namespace sorvantel {

// "download finished but {} is missing", with the file's name.
std::string download_missing_error(std::string_view file);

// Whether `folder` holds a model that its loader can read: each of the
// entry's `model_files` is a non-empty file, each ".onnx" file starts like an
// ONNX model, and "vocab.txt" and "tokenizer.json" are read by the engine's
// own readers. Else a text naming the first file that is not, for a download
// that must not be installed.
std::expected<void, std::string> check_model_files(const std::filesystem::path& folder, const ModelInfo& model);

}  // namespace sorvantel
