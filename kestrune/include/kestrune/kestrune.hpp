#pragma once

// kestrune: local speech recognition with ONNX Runtime. This header is the
// whole of what the program sees of the engine.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace kestrune {

// Audio handed to the engine: mono 32-bit float samples, nominally -1..1.
inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;

// Which variant of a model file to prefer ("{base}.{suffix}.onnx").
enum class Quantization : std::uint8_t { None, Fp16, Int8, Int4 };

// An I/O failure: the error code and its description as users read it.
struct IoError {
    std::error_code code;
    std::string description;

    // The system's message for `error_number` followed by " (os error N)".
    static IoError from_os(int error_number);
    // Content that is not what it should be (std::errc::illegal_byte_sequence).
    static IoError invalid_data(std::string description);
};

// The engine's one error type. Callers only take its text into their own
// messages ("failed to load {}: {}").
class EngineError {
public:
    struct ModelNotFound {
        std::filesystem::path path;
    };
    struct Inference {
        std::string message;
    };
    struct Audio {
        std::string message;
    };
    struct Config {
        std::string message;
    };
    struct Io {
        IoError error;
    };
    // Never made by the engine itself.
    struct Other {
        std::shared_ptr<const std::exception> error;
    };
    using Variant = std::variant<ModelNotFound, Inference, Audio, Config, Io, Other>;

    template <class Kind>
        requires std::constructible_from<Variant, Kind&&>
    EngineError(Kind&& kind) : value_(std::forward<Kind>(kind)) {}

    const Variant& value() const { return value_; }

    // "model not found: {}", "inference error: {}", "audio error: {}",
    // "config error: {}", or the wrapped error's own text.
    std::string text() const;

private:
    Variant value_;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// Reads a mono 16 kHz 16-bit integer PCM WAV file as samples / 32767, for
// bench mode. Nothing is converted: any other format is an Audio error that
// names the first property that differs.
EngineResult<std::vector<float>> read_wav_16k(const std::filesystem::path& path);

enum class TimestampGranularity : std::uint8_t { Token, Word, Segment };

struct TranscriptionSegment {
    std::string text;
    float start = 0;  // seconds
    float end = 0;    // seconds
};

struct TranscriptionResult {
    std::string text;
    // Always present for Parakeet (possibly empty); absent for Moonshine.
    std::optional<std::vector<TranscriptionSegment>> segments;
};

struct ParakeetOptions {
    std::optional<TimestampGranularity> granularity;  // absent: Token
};

// A loaded Parakeet TDT transducer: preprocessor, encoder and decoder-joint
// networks with the token vocabulary. Move-only; read-only once loaded, but
// one thread at a time.
class ParakeetModel {
public:
    struct Parts;  // the networks and the vocabulary, read by the decoder

    // Loads "nemo128.onnx", "encoder-model[.q].onnx", "decoder_joint-model[.q].onnx"
    // and "vocab.txt" from `dir`.
    static EngineResult<ParakeetModel> load(const std::filesystem::path& dir, Quantization quantization);

    // Reads a "vocab.txt" as load does, without the networks: fails exactly
    // when load would fail on that file.
    static EngineResult<void> check_vocab_file(const std::filesystem::path& path);

    // Recognises 16 kHz mono samples; segment times are in seconds of `samples`.
    EngineResult<TranscriptionResult> recognize(std::span<const float> samples,
                                                const ParakeetOptions& options = {}) const;
    // Recognises samples that already start with the lead-in silence.
    EngineResult<TranscriptionResult> recognize_padded(std::span<const float> samples,
                                                       TimestampGranularity granularity) const;

    const Parts& parts() const { return *parts_; }

    explicit ParakeetModel(std::unique_ptr<Parts> parts);
    ParakeetModel(ParakeetModel&&) noexcept;
    ParakeetModel& operator=(ParakeetModel&&) noexcept;
    ~ParakeetModel();

private:
    std::unique_ptr<Parts> parts_;
};

// Selects a Moonshine decoder's geometry (6 layers of head size 36 below
// index 7, 8 layers of head size 52 from 7 on) and token budget; 0..8.
enum class MoonshineVariant : std::uint8_t { Base = 7 };

// A loaded Moonshine encoder-decoder model with its tokenizer. Not changed by
// use; calls are independent of each other. Moved, never copied.
class MoonshineModel {
public:
    // Loads "encoder_model" and "decoder_model_merged" (each resolved with the
    // quantization) and "tokenizer.json" from `dir`.
    static EngineResult<MoonshineModel> load(const std::filesystem::path& dir, MoonshineVariant variant,
                                             Quantization quantization);

    // Reads a "tokenizer.json" as load does, without the networks: fails
    // exactly when load would fail on that file.
    static EngineResult<void> check_tokenizer_file(const std::filesystem::path& path);

    // Greedy decoding of 0.1 s to 64 s of 16 kHz mono audio: the start token,
    // then at most `max_length` chosen tokens.
    EngineResult<std::vector<std::int64_t>> generate(std::span<const float> samples, std::size_t max_length) const;

    // The text of `generate`'s tokens; the result has no segments.
    EngineResult<TranscriptionResult> recognize(std::span<const float> samples, std::size_t max_length) const;

    MoonshineVariant variant() const;

    // The sessions, tokenizer data and input names, defined inside the engine.
    struct Parts;
    const Parts& parts() const { return *parts_; }

    MoonshineModel(MoonshineModel&&) noexcept;
    MoonshineModel& operator=(MoonshineModel&&) noexcept;
    ~MoonshineModel();

private:
    explicit MoonshineModel(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> parts_;
};

}  // namespace kestrune
