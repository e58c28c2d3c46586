#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "base/file_descriptor.hpp"

namespace sorvantel::platform::gtk {

// A folder of its own under the user's runtime folder for the tray image,
// named "sorvantel-tray-" and six random characters, that only this user can
// enter. The running copy holds a lock on the folder for the folder's life;
// the lock ends with the process, however it ends, so a folder that no copy
// holds is a crashed copy's leftover (a process id could have been reused).
class TrayFolder {
public:
    // Removes the leftovers under `runtime_dir` first, then makes and locks
    // the folder.
    static std::expected<TrayFolder, std::string> create(const std::filesystem::path& runtime_dir);

    TrayFolder(TrayFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    TrayFolder& operator=(TrayFolder&&) = delete;
    TrayFolder(const TrayFolder&) = delete;
    TrayFolder& operator=(const TrayFolder&) = delete;
    // Removes the folder with what it holds.
    ~TrayFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    TrayFolder(std::filesystem::path path, FileDescriptor lock) : path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path path_;
    FileDescriptor lock_;  // the folder itself, open and locked
};

// Removes every "sorvantel-tray-*" folder under `runtime_dir` that no running
// copy holds, with what it holds; anything else of that name (a link, a
// file) is left alone, and so is what cannot be removed.
void remove_abandoned_tray_folders(const std::filesystem::path& runtime_dir);

}  // namespace sorvantel::platform::gtk
