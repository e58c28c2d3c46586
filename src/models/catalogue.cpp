#include "models/catalogue.hpp"

#include <string>
#include <system_error>

#include "postprocess/unicode_text.hpp"
#include "settings/settings.hpp"

// The hosts are build settings (see src/models/CMakeLists.txt).
#ifndef SORVANTEL_MODEL_ARCHIVE_HOST
#error "SORVANTEL_MODEL_ARCHIVE_HOST must be defined by the build"
#endif
#ifndef SORVANTEL_MODEL_HUB_HOST
#error "SORVANTEL_MODEL_HUB_HOST must be defined by the build"
#endif

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

#define SORVANTEL_ARCHIVE_URL(path) "https://" SORVANTEL_MODEL_ARCHIVE_HOST path
#define SORVANTEL_HUB_URL(path) "https://" SORVANTEL_MODEL_HUB_HOST path

constexpr std::array<ModelSource::File, 3> MOONSHINE_BASE_FILES = {{
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/encoder_model.onnx"),
     "encoder_model.onnx"},
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/decoder_model_merged.onnx"),
     "decoder_model_merged.onnx"},
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine-base/resolve/main/tokenizer.json"), "tokenizer.json"},
}};

// Exists in the sense of "its metadata can be read", links followed.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

}  // namespace

constinit const std::array<ModelInfo, 3> MODELS = {{
    {
        .source = {ModelSource::Archive{SORVANTEL_ARCHIVE_URL("/parakeet-v3-int8.tar.gz")}},
        .id = "parakeet-v3",
        .label = "Corvel",
        .detail = "Best accuracy. 25 languages.",
        .dir = "parakeet-tdt-0.6b-v3-int8",
        .check_file = "encoder-model.int8.onnx",
        .size_mb = 478,
    },
    {
        .source = {ModelSource::Archive{SORVANTEL_ARCHIVE_URL("/parakeet-v2-int8.tar.gz")}},
        .id = "parakeet-v2",
        .label = "Corvel Lite",
        .detail = "Tuned for English.",
        .dir = "parakeet-tdt-0.6b-v2-int8",
        .check_file = "encoder-model.int8.onnx",
        .size_mb = 478,
    },
    {
        .source = {ModelSource::Files{MOONSHINE_BASE_FILES}},
        .id = "moonshine-base",
        .label = "Tellin",
        .detail = "Lowest latency. English.",
        .dir = "moonshine-base",
        .check_file = "encoder_model.onnx",
        .size_mb = 70,
    },
}};

const ModelInfo* find_model(std::string_view id) {
    for (const auto& model : MODELS)
        if (model.id == id) return &model;
    return nullptr;
}

std::optional<fs::path> find_installed(const ModelInfo& model) {
    return find_installed_in(data_dir() / MODELS_DIR, model);
}

std::optional<fs::path> find_installed_in(const fs::path& models_dir, const ModelInfo& model) {
    auto exact = models_dir / model.dir;
    if (entry_exists(exact / model.check_file)) return exact;

    std::error_code ec;
    fs::directory_iterator listing(models_dir, ec);
    if (ec) return std::nullopt;
    const std::string_view dir = model.dir;
    // An error while listing ends the listing; what was seen so far counts.
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) break;
        const auto path = listing->path();
        if (!entry_exists(path / model.check_file)) continue;
        const auto name = text::to_lower(path.filename().string());
        if (name.find(dir) != std::string::npos || dir.find(name) != std::string_view::npos) return path;
    }
    return std::nullopt;
}

}  // namespace sorvantel
