#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "models/staging_lock.hpp"

namespace sorvantel {

// The folder ".download-{name}" inside the models folder that one download
// fills before anything is moved into place. The download puts the model's
// folder inside it, so it never counts as an installed model itself. The
// object holds an exclusive lock on it for as long as it lives, so a second
// download of the same model waits for the first and no other download takes
// it for a leftover. Removed with whatever is left in it when the object goes.
class StagingDir {
public:
    // Waits while another download (of this or another process) holds the
    // folder, calling `on_wait` once before it does. What a download that
    // ended part-way left in the folder is removed.
    static std::expected<StagingDir, std::string> acquire(const std::filesystem::path& models_dir, std::string_view name,
                                                          const std::function<void()>& on_wait);

    StagingDir(StagingDir&& other) noexcept : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    StagingDir& operator=(StagingDir&&) = delete;
    ~StagingDir();

    const std::filesystem::path& path() const { return path_; }

private:
    StagingDir(std::filesystem::path path, StagingLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}
    std::filesystem::path path_;
    StagingLock lock_;
};

// Removes the staging folders that downloads left behind when the program
// ended in the middle of them: those that no live download holds.
void remove_stale_staging(const std::filesystem::path& models_dir);

// Moves everything inside `from` into `to`, merging folders and replacing
// files of the same name. Never writes through a symbolic link found in `to`
// and never replaces a file by a folder or the other way round.
std::expected<void, std::string> move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorvantel
