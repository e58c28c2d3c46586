/*
 * Loads a Moonshine model from a directory. It resolves the encoder and merged decoder files for
 * the chosen quantization, checks both exist, opens a runtime session for each and reads
 * tokenizer.json. It records each session's declared input names so decoding can pass optional
 * masks only where they are declared. It also maps each variant to the decoder's layer count and
 * cache head size.
 */
#include "onnx/moonshine/model.hpp"

#include "error.hpp"
#include "files.hpp"

namespace kestrune {

namespace {

constexpr std::string_view ENCODER_BASE = "encoder_model";
constexpr std::string_view DECODER_BASE = "decoder_model_merged";
constexpr std::string_view TOKENIZER_FILE = "tokenizer.json";

// Copies the names in the session's declaration order.
std::vector<std::string> input_names(const onnx::OnnxSession& session) {
    std::vector<std::string> names;
    names.reserve(session.inputs.size());
    for (const onnx::ValueDescription& input : session.inputs) names.push_back(input.name);
    return names;
}

}  // namespace

namespace onnx::moonshine {

DecoderGeometry decoder_geometry(MoonshineVariant variant) {
    constexpr auto FIRST_LARGE = static_cast<std::uint8_t>(MoonshineVariant::Base);
    // Relies on enum order: Base and every variant declared after it get 8 layers and head size
    // 52, and earlier ones get 6 and 36.
    if (static_cast<std::uint8_t>(variant) >= FIRST_LARGE) return {8, 52};
    return {6, 36};
}

}  // namespace onnx::moonshine

EngineResult<MoonshineModel> MoonshineModel::load(const std::filesystem::path& dir, MoonshineVariant variant,
                                                  Quantization quantization) {
    const auto encoder_path = onnx::resolve_model_file(dir, ENCODER_BASE, quantization);
    const auto decoder_path = onnx::resolve_model_file(dir, DECODER_BASE, quantization);
    // Both files are looked for before the runtime is asked to load either.
    if (!path_exists(encoder_path)) return std::unexpected(EngineError::ModelNotFound{encoder_path});
    if (!path_exists(decoder_path)) return std::unexpected(EngineError::ModelNotFound{decoder_path});

    // The encoder session is opened first. A failure in either session returns the runtime's
    // message unchanged, as an Inference error.
    auto encoder = onnx::create_session(encoder_path);
    if (!encoder) return std::unexpected(runtime_error_message(std::move(encoder.error())));
    auto decoder = onnx::create_session(decoder_path);
    if (!decoder) return std::unexpected(runtime_error_message(std::move(decoder.error())));

    // Read only after both sessions open. A missing tokenizer.json gives ModelNotFound, and bad
    // JSON gives a Config error with its position.
    auto tokenizer = onnx::moonshine::read_tokenizer(dir / TOKENIZER_FILE);
    if (!tokenizer) return std::unexpected(std::move(tokenizer.error()));

    auto encoder_inputs = input_names(*encoder);
    auto decoder_inputs = input_names(*decoder);
    // The parts live behind a unique_ptr, so moving a MoonshineModel keeps their address. Decoding
    // holds raw pointers into them.
    return MoonshineModel(std::make_unique<Parts>(Parts{std::move(*encoder), std::move(*decoder), std::move(*tokenizer),
                                                        std::move(encoder_inputs), std::move(decoder_inputs),
                                                        variant}));
}

// These members are defined here, where Parts is a complete type, as destroying the unique_ptr
// requires.
MoonshineModel::MoonshineModel(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
MoonshineModel::MoonshineModel(MoonshineModel&&) noexcept = default;
MoonshineModel& MoonshineModel::operator=(MoonshineModel&&) noexcept = default;
MoonshineModel::~MoonshineModel() = default;

MoonshineVariant MoonshineModel::variant() const { return parts_->variant; }

}  // namespace kestrune
