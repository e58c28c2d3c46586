// Loading a Parakeet model: its three networks and its vocabulary.

#include "onnx/parakeet/model.hpp"

#include <utility>

#include "decode/tokens.hpp"
#include "error.hpp"

namespace kestrune {

namespace {

constexpr const char* ENCODER_BASE = "encoder-model";
constexpr const char* DECODER_JOINT_BASE = "decoder_joint-model";
// The preprocessor always uses this one file name, whatever the quantization.
constexpr const char* PREPROCESSOR_FILE = "nemo128.onnx";
constexpr const char* VOCAB_FILE = "vocab.txt";

}  // namespace

// Parts is held through a pointer, so moving a model moves only that pointer.
ParakeetModel::ParakeetModel(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ParakeetModel::ParakeetModel(ParakeetModel&&) noexcept = default;
ParakeetModel& ParakeetModel::operator=(ParakeetModel&&) noexcept = default;
ParakeetModel::~ParakeetModel() = default;

// Opens the encoder, the decoder-joint network and the preprocessor in that order, then reads the
// vocabulary. The first failure is returned, and nothing after it is opened. Only the encoder and
// decoder-joint file names depend on `quantization`.
EngineResult<ParakeetModel> ParakeetModel::load(const std::filesystem::path& dir, Quantization quantization) {
    auto encoder = from_runtime(onnx::create_session(onnx::resolve_model_file(dir, ENCODER_BASE, quantization)));
    if (!encoder) return std::unexpected(encoder.error());
    auto decoder_joint =
        from_runtime(onnx::create_session(onnx::resolve_model_file(dir, DECODER_JOINT_BASE, quantization)));
    if (!decoder_joint) return std::unexpected(decoder_joint.error());
    auto preprocessor = from_runtime(onnx::create_session(dir / PREPROCESSOR_FILE));
    if (!preprocessor) return std::unexpected(preprocessor.error());

    auto vocabulary = decode::load_transducer_vocab(dir / VOCAB_FILE);
    if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));

    // Every session and the vocabulary exist by now, so Parts is only built for a fully loaded
    // model.
    auto parts = std::make_unique<Parts>();
    parts->encoder = std::move(*encoder);
    parts->decoder_joint = std::move(*decoder_joint);
    parts->preprocessor = std::move(*preprocessor);
    // Read before the next line moves the tokens out of `vocabulary`.
    parts->vocab_size = vocabulary->tokens.size();
    parts->vocab = std::move(vocabulary->tokens);
    parts->blank_idx = *vocabulary->blank;
    return ParakeetModel(std::move(parts));
}

}  // namespace kestrune
