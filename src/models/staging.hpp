#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace sorvantel {

// A fresh folder inside the models folder that a download fills before
// anything is moved into place. Its name starts with a dot and "download-",
// so it never counts as an installed model. Removed with whatever is left in
// it when the object goes.
class StagingDir {
public:
    static std::expected<StagingDir, std::string> create(const std::filesystem::path& models_dir);

    StagingDir(StagingDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingDir& operator=(StagingDir&&) = delete;
    ~StagingDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Removes the staging folders that earlier downloads left behind when the
// program ended in the middle of them.
void remove_stale_staging(const std::filesystem::path& models_dir);

// Moves everything inside `from` into `to`, merging folders and replacing
// files of the same name. Never writes through a symbolic link found in `to`
// and never replaces a file by a folder or the other way round.
std::expected<void, std::string> move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorvantel
