/*
 * Holds the fixed table of downloadable speech models and finds an installed copy of one on disk.
 * Each ModelInfo pairs a download source (one archive, or single files with their local names)
 * with its directory, the file whose presence marks an install, and the files a complete download
 * needs. Hosts come from build definitions and URLs are joined at compile time; an empty archive
 * host switches archive entries to per-file downloads.
 */
#include "models/catalogue.hpp"

#include <string>
#include <system_error>

#include "base/path_text.hpp"
#include "base/unicode_text.hpp"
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

// Adjacent string literals concatenate, so each URL is one compile-time literal; path must itself
// be a literal starting with "/".
#define SORVANTEL_ARCHIVE_URL(path) "https://" SORVANTEL_MODEL_ARCHIVE_HOST path
#define SORVANTEL_HUB_URL(path) "https://" SORVANTEL_MODEL_HUB_HOST path

constexpr std::array<ModelSource::File, 3> MOONSHINE_BASE_FILES = {{
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/encoder_model.onnx"),
     "encoder_model.onnx"},
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine/resolve/main/onnx/merged/base/quantized/decoder_model_merged.onnx"),
     "decoder_model_merged.onnx"},
    {SORVANTEL_HUB_URL("/UsefulSensors/moonshine-base/resolve/main/tokenizer.json"), "tokenizer.json"},
}};

// The hub publishes the int8 files of the archives one by one, under the
// names the loader reads; the check file comes first.
#define SORVANTEL_PARAKEET_FILE(repo, name) {SORVANTEL_HUB_URL("/istupakov/" repo "/resolve/main/" name), name}
// Expands to a brace list of four File entries for one repository, in the same order as
// PARAKEET_MODEL_FILES.
#define SORVANTEL_PARAKEET_FILES(repo)                                                           \
    {{SORVANTEL_PARAKEET_FILE(repo, "encoder-model.int8.onnx"),                                 \
      SORVANTEL_PARAKEET_FILE(repo, "decoder_joint-model.int8.onnx"),                           \
      SORVANTEL_PARAKEET_FILE(repo, "nemo128.onnx"), SORVANTEL_PARAKEET_FILE(repo, "vocab.txt")}}

constexpr std::array<ModelSource::File, 4> PARAKEET_V3_FILES = SORVANTEL_PARAKEET_FILES("parakeet-tdt-0.6b-v3-onnx");
constexpr std::array<ModelSource::File, 4> PARAKEET_V2_FILES = SORVANTEL_PARAKEET_FILES("parakeet-tdt-0.6b-v2-onnx");

// The Parakeet archives when the build names a host for them, else the hub's files.
constexpr bool HAS_ARCHIVE_HOST = std::string_view(SORVANTEL_MODEL_ARCHIVE_HOST).size() > 0;
// HAS_ARCHIVE_HOST is a constant, so each MODELS entry settles its source at compile time and the
// other argument is ignored.
constexpr ModelSource parakeet_source(std::string_view archive_url, std::span<const ModelSource::File> hub_files) {
    if (HAS_ARCHIVE_HOST) return {ModelSource::Archive{archive_url}};
    return {ModelSource::Files{hub_files}};
}

// The files the loaders read: a download is complete only when all are there.
constexpr std::array<std::string_view, 4> PARAKEET_MODEL_FILES = {
    "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "nemo128.onnx", "vocab.txt"};
constexpr std::array<std::string_view, 3> MOONSHINE_MODEL_FILES = {
    "encoder_model.onnx", "decoder_model_merged.onnx", "tokenizer.json"};

// Exists in the sense of "its metadata can be read", links followed.
bool entry_exists(const fs::path& path) {
    // The error_code overload makes an unreadable or broken path report false instead of throwing.
    std::error_code ec;
    auto status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

}  // namespace

// constinit requires constant initialization, so the table is complete before any dynamic
// initializer or thread reads it.
constinit const std::array<ModelInfo, 3> MODELS = {{
    {
        .source = parakeet_source(SORVANTEL_ARCHIVE_URL("/parakeet-v3-int8.tar.gz"), PARAKEET_V3_FILES),
        .id = "parakeet-v3",
        .label = "Corvel",
        .detail = "Best accuracy. 25 languages.",
        .dir = "parakeet-tdt-0.6b-v3-int8",
        .check_file = "encoder-model.int8.onnx",
        .size_mb = 478,
        .model_files = PARAKEET_MODEL_FILES,
    },
    {
        .source = parakeet_source(SORVANTEL_ARCHIVE_URL("/parakeet-v2-int8.tar.gz"), PARAKEET_V2_FILES),
        .id = "parakeet-v2",
        .label = "Corvel Lite",
        .detail = "Tuned for English.",
        .dir = "parakeet-tdt-0.6b-v2-int8",
        .check_file = "encoder-model.int8.onnx",
        .size_mb = 478,
        .model_files = PARAKEET_MODEL_FILES,
    },
    {
        .source = {ModelSource::Files{MOONSHINE_BASE_FILES}},
        .id = "moonshine-base",
        .label = "Tellin",
        .detail = "Lowest latency. English.",
        .dir = "moonshine-base",
        .check_file = "encoder_model.onnx",
        .size_mb = 70,
        .model_files = MOONSHINE_MODEL_FILES,
    },
}};

// Linear search over the table; an unknown id gives nullptr rather than a default model.
const ModelInfo* find_model(std::string_view id) {
    for (const auto& model : MODELS)
        if (model.id == id) return &model;
    return nullptr;
}

std::optional<fs::path> find_installed(const ModelInfo& model) {
    return find_installed_in(data_dir() / MODELS_DIR, model);
}

std::optional<fs::path> find_installed_in(const fs::path& models_dir, const ModelInfo& model) {
    // Fast path: the expected folder with its check file present wins without listing the
    // directory.
    auto exact = models_dir / path_from_text(model.dir);
    const auto check_file = path_from_text(model.check_file);
    if (entry_exists(exact / check_file)) return exact;

    // A models folder that cannot be opened, including one that does not exist yet, means not
    // installed.
    std::error_code ec;
    fs::directory_iterator listing(models_dir, ec);
    if (ec) return std::nullopt;
    const std::string_view dir = model.dir;
    // An error while listing ends the listing; what was seen so far counts.
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) break;
        const auto path = listing->path();
        // A folder counts only if the check file is in it, so a folder without it is skipped
        // whatever its name.
        if (!entry_exists(path / check_file)) continue;
        const auto name = text::to_lower(path_text(path.filename()));
        // The lowered folder name matches when either contains the other: for dir
        // parakeet-tdt-0.6b-v3-int8, a folder Parakeet-TDT-0.6B-V3-INT8-copy matches, and so does
        // one named v3; the first match in listing order wins.
        if (name.find(dir) != std::string::npos || dir.find(name) != std::string_view::npos) return path;
    }
    return std::nullopt;
}

}  // namespace sorvantel
