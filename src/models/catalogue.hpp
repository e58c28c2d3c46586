#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace sorvantel {

// Where a model's files come from.
struct ModelSource {
    // One gzip-compressed tar archive that holds the model's own folder.
    struct Archive {
        std::string_view url;
    };
    // One file of a `Files` model, stored under `name` in the model's folder.
    struct File {
        std::string_view url;
        std::string_view name;
    };
    // Files downloaded one by one, in order, into the model's folder.
    struct Files {
        std::span<const File> files;
    };

    std::variant<Archive, Files> kind;
};

// One entry of the model catalogue; every text lives as long as the program.
struct ModelInfo {
    ModelSource source;
    std::string_view id;          // the `model` setting's value
    std::string_view label;       // the name shown to the user
    std::string_view detail;      // one line shown under the label
    std::string_view dir;         // folder name inside the models folder
    std::string_view check_file;  // its presence in the folder means "installed"
    std::uint32_t size_mb = 0;    // download size shown to the user
    // The files the model's loader reads from its folder.
    std::span<const std::string_view> model_files;
};

// The folder inside the data folder that holds one folder per installed model.
inline constexpr std::string_view MODELS_DIR = "models";

// The catalogue, in the order of the settings page's model list.
extern const std::array<ModelInfo, 3> MODELS;

// The entry whose id equals `id` byte for byte, or none.
const ModelInfo* find_model(std::string_view id);

// The installed folder of `model` under the data folder's models folder, or
// none. Never fails: anything that cannot be read counts as not installed.
std::optional<std::filesystem::path> find_installed(const ModelInfo& model);

// find_installed with the models folder given: the exact model folder when it
// holds the check file, else the first listed folder holding it whose
// lower-cased name contains the model's `dir` or is contained in it.
std::optional<std::filesystem::path> find_installed_in(const std::filesystem::path& models_dir,
                                                       const ModelInfo& model);

}  // namespace sorvantel
