/*
 * Checks how each EngineError variant and helper constructor renders as text. Most variants put a
 * fixed prefix such as "config error: " before their message. Io shows either the operating
 * system's message or the invalid-data text alone, and Other shows the wrapped exception's
 * message. The file also checks that Io keeps the original error code and, on Windows, that system
 * messages come without their trailing line break.
 */
#include "error.hpp"

#include <cerrno>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "onnx/session.hpp"
#include "os_errors.hpp"

namespace kestrune {
namespace {

// One error value and the exact text it must render as.
struct TextCase {
    const char* name;
    EngineError error;
    std::string text;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class EngineErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(EngineErrorText, IsTheVariantsText) { EXPECT_EQ(GetParam().error.text(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Variants, EngineErrorText,
    ::testing::Values(
        TextCase{"ModelNotFound", EngineError::ModelNotFound{"/models/moonshine-base/tokenizer.json"},
                 "model not found: /models/moonshine-base/tokenizer.json"},
#ifdef _WIN32
        // Windows paths are UTF-16: an unpaired surrogate shows as U+FFFD.
        TextCase{"ModelNotFoundUnpairedSurrogate",
                 EngineError::ModelNotFound{std::wstring(L"C:\\models\\a") + wchar_t(0xD800) + L"b"},
                 "model not found: C:\\models\\a\xEF\xBF\xBD" "b"},
#else
        TextCase{"ModelNotFoundInvalidUtf8", EngineError::ModelNotFound{std::string("/models/a\xff\xfe" "b")},
                 "model not found: /models/a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
#endif
        TextCase{"Inference", EngineError::Inference{"Missing output: features"},
                 "inference error: Missing output: features"},
        TextCase{"Audio", EngineError::Audio{"not a WAV file"}, "audio error: not a WAV file"},
        TextCase{"Config", EngineError::Config{"no vocabulary"}, "config error: no vocabulary"},
#ifdef _WIN32
        TextCase{"IoFromSystem", EngineError::Io{IoError::from_os(5)}, os_error_text(5)},  // ERROR_ACCESS_DENIED
#else
        TextCase{"IoFromSystem", EngineError::Io{IoError::from_os(EACCES)}, "Permission denied (os error 13)"},
#endif
        TextCase{"IoInvalidData", EngineError::Io{IoError::invalid_data("Missing <blk> token in vocabulary")},
                 "Missing <blk> token in vocabulary"},
        TextCase{"Other", EngineError::Other{std::make_shared<std::runtime_error>("something else")},
                 "something else"},
        TextCase{"RuntimeMessageUnchanged", runtime_error_message(onnx::RuntimeError{"File at `x` does not exist"}),
                 "inference error: File at `x` does not exist"},
        TextCase{"MissingOutput", missing_output("logits"), "inference error: Missing output: logits"},
        TextCase{"JsonWithPosition", json_config_error({"unexpected end of input", 1, 17}),
                 "config error: unexpected end of input at line 1 column 17"},
        TextCase{"JsonWithoutPosition", json_config_error({"failed to read the file", 0, 9}),
                 "config error: failed to read the file"},
        TextCase{"ShapeIncompatibleShape", shape_error(ShapeErrorKind::IncompatibleShape),
                 "inference error: ShapeError/IncompatibleShape: incompatible shapes"},
        TextCase{"ShapeIncompatibleLayout", shape_error(ShapeErrorKind::IncompatibleLayout),
                 "inference error: ShapeError/IncompatibleLayout: incompatible memory layout"},
        TextCase{"ShapeRangeLimited", shape_error(ShapeErrorKind::RangeLimited),
                 "inference error: ShapeError/RangeLimited: the shape does not fit in type limits"},
        TextCase{"ShapeOutOfBounds", shape_error(ShapeErrorKind::OutOfBounds),
                 "inference error: ShapeError/OutOfBounds: out of bounds indexing"},
        TextCase{"ShapeUnsupported", shape_error(ShapeErrorKind::Unsupported),
                 "inference error: ShapeError/Unsupported: unsupported operation"},
        TextCase{"ShapeOverflow", shape_error(ShapeErrorKind::Overflow),
                 "inference error: ShapeError/Overflow: arithmetic overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// The system's sentence as it words it, full stop included, without the line
// break that ends it.
TEST(OsErrorMessage, IsTheSystemsSentenceWithoutItsLineBreak) {
    for (const int code : {2, 5, 32}) {  // not found, access denied, sharing violation
        const std::string message = os_error_message(code);
        EXPECT_TRUE(message.ends_with('.')) << message;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }
}
#endif

// from_os stores the number under the system category, so it equals a std::error_code built the
// same way; invalid_data maps to errc::illegal_byte_sequence.
TEST(EngineError, IoKeepsTheSystemCode) {
    EngineError error = EngineError::Io{IoError::from_os(ENOENT)};
    const auto& io = std::get<EngineError::Io>(error.value());
    EXPECT_EQ(io.error.code, std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(IoError::invalid_data("x").code, std::errc::illegal_byte_sequence);
}

}  // namespace
}  // namespace kestrune
