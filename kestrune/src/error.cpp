#include "error.hpp"

#include <cstring>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "onnx/session.hpp"

namespace kestrune {

std::string display_path(const std::filesystem::path& path) {
    std::string text;
    icu::UnicodeString::fromUTF8(path.native()).toUTF8String(text);
    return text;
}

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace

IoError IoError::from_os(int error_number) {
    return {std::error_code(error_number, std::system_category()),
            fmt::format("{} (os error {})", std::system_category().message(error_number), error_number)};
}

IoError IoError::invalid_data(std::string description) {
    return {std::make_error_code(std::errc::illegal_byte_sequence), std::move(description)};
}

std::string EngineError::text() const {
    return std::visit(
        Overloaded{
            [](const ModelNotFound& e) { return "model not found: " + display_path(e.path); },
            [](const Inference& e) { return "inference error: " + e.message; },
            [](const Audio& e) { return "audio error: " + e.message; },
            [](const Config& e) { return "config error: " + e.message; },
            [](const Io& e) { return e.error.description; },
            [](const Other& e) { return e.error ? std::string(e.error->what()) : std::string(); },
        },
        value_);
}

EngineError missing_output(std::string_view name) { return inference_error(fmt::format("Missing output: {}", name)); }

EngineError runtime_error_message(onnx::RuntimeError error) { return EngineError::Inference{std::move(error.message)}; }

EngineError json_config_error(const JsonError& error) {
    if (error.line == 0) return EngineError::Config{error.description};
    return EngineError::Config{fmt::format("{} at line {} column {}", error.description, error.line, error.column)};
}

EngineError shape_error(ShapeErrorKind kind) {
    struct Names {
        const char* name;
        const char* description;
    };
    static constexpr Names names[] = {
        {"IncompatibleShape", "incompatible shapes"},
        {"IncompatibleLayout", "incompatible memory layout"},
        {"RangeLimited", "the shape does not fit in type limits"},
        {"OutOfBounds", "out of bounds indexing"},
        {"Unsupported", "unsupported operation"},
        {"Overflow", "arithmetic overflow"},
    };
    const Names& n = names[static_cast<std::size_t>(kind)];
    return EngineError::Inference{fmt::format("ShapeError/{}: {}", n.name, n.description)};
}

}  // namespace kestrune
