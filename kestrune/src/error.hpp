#pragma once

// Conversions into EngineError from the errors of the layers below the engine.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kestrune/kestrune.hpp"

namespace kestrune {

namespace onnx {
struct RuntimeError;
}

// A path as users read it: its bytes as UTF-8, with U+FFFD in place of
// anything ill-formed.
std::string display_path(const std::filesystem::path& path);

// Inference, with the runtime layer's message unchanged.
EngineError runtime_error_message(onnx::RuntimeError error);

// A runtime layer's result with its error turned into the engine's.
template <class T>
EngineResult<T> from_runtime(std::expected<T, onnx::RuntimeError> result) {
    if (!result) return std::unexpected(runtime_error_message(std::move(result.error())));
    return std::move(*result);
}

// Inference: "Missing output: {name}".
EngineError missing_output(std::string_view name);

// A JSON reader's error: its description and where it happened (line 0: no position).
struct JsonError {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;
};

// Config: "{description} at line {} column {}", or the description alone for line 0.
EngineError json_config_error(const JsonError& error);

enum class ShapeErrorKind : std::uint8_t {
    IncompatibleShape,
    IncompatibleLayout,
    RangeLimited,
    OutOfBounds,
    Unsupported,
    Overflow,
};

// Inference: "ShapeError/{kind name}: {kind description}".
EngineError shape_error(ShapeErrorKind kind);

// Convenience for the decoders' own checks.
inline EngineError inference_error(std::string message) { return EngineError::Inference{std::move(message)}; }

}  // namespace kestrune
