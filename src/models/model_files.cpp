#include "models/model_files.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kestrune/kestrune.hpp"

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

// The text files the engine reads, with what each holds and the engine's
// reader for it.
struct TextFile {
    std::string_view name;
    std::string_view holds;
    kestrune::EngineResult<void> (*check)(const fs::path&);
};
constexpr std::array<TextFile, 2> TEXT_FILES = {{
    {"vocab.txt", "vocabulary", &kestrune::ParakeetModel::check_vocab_file},
    {"tokenizer.json", "tokenizer", &kestrune::MoonshineModel::check_tokenizer_file},
}};

// Why the engine would refuse the file, or none: an error page that a server
// sent with status 200 in place of the file passes every other check.
std::optional<std::string> text_file_error(const fs::path& path, std::string_view name) {
    for (const auto& file : TEXT_FILES) {
        if (file.name != name) continue;
        auto checked = file.check(path);
        if (!checked)
            return fmt::format("download finished but {} is not a valid {}: {}", name, file.holds,
                               checked.error().text());
    }
    return std::nullopt;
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
        if (auto refused = text_file_error(path, name)) return std::unexpected(std::move(*refused));
    }
    return {};
}

}  // namespace sorvantel
