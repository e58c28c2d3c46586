// The loaders' readers of a model's text files, on their own: they need no
// ONNX Runtime, so a program can check a downloaded model before it loads it.

#include <utility>

#include "decode/tokens.hpp"
#include "kestrune/kestrune.hpp"
#include "onnx/moonshine/tokenizer.hpp"

namespace kestrune {

EngineResult<void> ParakeetModel::check_vocab_file(const std::filesystem::path& path) {
    auto vocabulary = decode::load_transducer_vocab(path);
    if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
    return {};
}

EngineResult<void> MoonshineModel::check_tokenizer_file(const std::filesystem::path& path) {
    auto tokenizer = onnx::moonshine::read_tokenizer(path);
    if (!tokenizer) return std::unexpected(std::move(tokenizer.error()));
    return {};
}

}  // namespace kestrune
