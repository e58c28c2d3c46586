#include "models/model_files.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// An ONNX model is a protobuf message whose first field, as every exporter
// writes it, is ir_version (field 1, a varint): the byte 0x08, then a small
// version number. An error page, an empty body or a text file starts
// otherwise.
constexpr unsigned char IR_VERSION_TAG = 0x08;
constexpr unsigned char VARINT_CONTINUES = 0x80;

bool starts_like_onnx(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 2> start{};
    if (!in.read(start.data(), start.size())) return false;
    const auto tag = static_cast<unsigned char>(start[0]);
    const auto version = static_cast<unsigned char>(start[1]);
    return tag == IR_VERSION_TAG && version != 0 && version < VARINT_CONTINUES;
}

}  // namespace

std::string download_missing_error(std::string_view file) {
    return fmt::format("download finished but {} is missing", file);
}

std::expected<void, std::string> check_model_files(const fs::path& folder, const ModelInfo& model) {
    for (const auto name : model.model_files) {
        const auto path = folder / name;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return std::unexpected(download_missing_error(name));
        if (fs::file_size(path, ec) == 0 || ec) return std::unexpected(fmt::format("download finished but {} is empty", name));
        if (path.extension() == ".onnx" && !starts_like_onnx(path))
            return std::unexpected(fmt::format("download finished but {} is not an ONNX model", name));
    }
    return {};
}

}  // namespace sorvantel
