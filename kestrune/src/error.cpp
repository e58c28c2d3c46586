/*
 * Turns the failures of lower layers into EngineError values: OS error numbers, runtime messages,
 * JSON reader errors and shape error kinds. It also renders any EngineError as one line of text.
 * Paths are shown as UTF-8 whatever the width of their native characters.
 */
#include "error.hpp"

#include <cstring>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "onnx/session.hpp"
#include "os.hpp"

namespace kestrune {

namespace {

// Native paths are UTF-8 on POSIX and UTF-16 on Windows; either way a
// sequence that is not valid shows as U+FFFD.
template <class Char>
std::string native_to_utf8(const std::basic_string<Char>& native) {
    // The branch is chosen at compile time. When the native character has char16_t's size, the
    // data is read as UTF-16. Otherwise it is read as UTF-8 and sent through a UnicodeString as
    // well, so ill-formed bytes come out as U+FFFD rather than being copied raw.
    std::string text;
    if constexpr (sizeof(Char) == sizeof(char16_t))
        icu::UnicodeString(reinterpret_cast<const char16_t*>(native.data()), static_cast<int32_t>(native.size()))
            .toUTF8String(text);
    else
        icu::UnicodeString::fromUTF8(native).toUTF8String(text);
    return text;
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

namespace {

// Merges the lambdas into one visitor, so std::visit calls the lambda whose parameter matches the
// active alternative. An alternative with no matching lambda fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace

// Keeps the raw number in a system_category code and pairs the OS message with it, as in "message
// (os error 2)".
IoError IoError::from_os(int error_number) {
    return {std::error_code(error_number, std::system_category()),
            fmt::format("{} (os error {})", os_error_message(error_number), error_number)};
}

// Every data error shares the illegal_byte_sequence code, so only the caller's description tells
// them apart.
IoError IoError::invalid_data(std::string description) {
    return {std::make_error_code(std::errc::illegal_byte_sequence), std::move(description)};
}

// Io errors return their description with no "io error" prefix. An Other holding no error yields
// an empty string.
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
    // The table is indexed by the enum's underlying value, so its rows must stay in
    // ShapeErrorKind's declaration order. For example, Overflow (5) gives "ShapeError/Overflow:
    // arithmetic overflow".
    const Names& n = names[static_cast<std::size_t>(kind)];
    return EngineError::Inference{fmt::format("ShapeError/{}: {}", n.name, n.description)};
}

}  // namespace kestrune
