/*
 * Gives each download of a model its own locked staging folder and then moves what it unpacked
 * into the models folder. acquire builds ".download-{name}", takes the StagingLock (which creates
 * the folder) and only then empties it. The destructor body removes the folder before the lock
 * member is destroyed. remove_stale_staging sweeps prefixed entries that no lock holds, and
 * move_into_place merges a staged tree into its target recursively.
 */
#include "models/staging.hpp"

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/link_status.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Both acquire and the sweep match on this prefix, so they must agree on it.
constexpr std::string_view STAGING_PREFIX = ".download-";

std::expected<void, std::string> remove_contents(const fs::path& folder) {
    std::error_code ec;
    // The loop stops at the first error, including a failed open, and ec then carries it to the
    // return.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);  // links are removed themselves, never followed
        if (ec) break;
    }
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace

std::expected<StagingDir, std::string> StagingDir::acquire(const fs::path& models_dir, std::string_view name,
                                                           const std::function<void()>& on_wait) {
    auto path = models_dir / path_from_text(fmt::format("{}{}", STAGING_PREFIX, name));
    auto lock = StagingLock::acquire(path, on_wait);
    if (!lock) return std::unexpected(lock.error());
    StagingDir staging(std::move(path), std::move(*lock));
    // Clearing runs only once the lock is held, so it never deletes files of a live download.
    if (auto cleared = remove_contents(staging.path()); !cleared) return std::unexpected(cleared.error());
    return staging;
}

StagingDir::~StagingDir() {
    // The move constructor leaves an empty path behind, so only the last owner removes the folder.
    if (path_.empty()) return;
    // Removed before the lock goes, so a waiting download sees it gone.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void remove_stale_staging(const fs::path& models_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(models_dir, ec), end; !ec && it != end; it.increment(ec))
        if (path_text(it->path().filename()).starts_with(STAGING_PREFIX)) StagingLock::remove_if_abandoned(it->path());
}

std::expected<void, std::string> move_into_place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        const auto source = it->path();
        const auto target = to / source.filename();
        // The staged tree holds only files and folders: the unpacker writes nothing else.
        const bool source_is_folder = it->is_directory(ec);
        if (ec) return std::unexpected(os_error_text(ec));
        // A missing target is the usual case of a new entry; ec is cleared so the rename and the
        // final check start clean.
        const auto existing = link_status(target, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
        ec.clear();
        if (!fs::exists(existing)) {
            fs::rename(source, target, ec);
            if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", path_text(target), os_error_text(ec)));
        } else if (fs::is_symlink(existing)) {
            return std::unexpected(
                fmt::format("{} is a symbolic link; the download does not write through it", path_text(target)));
        } else if (source_is_folder && fs::is_directory(existing)) {
            // Merging recurses: with staged model/sub/a.bin and an existing model/sub, only a.bin
            // is renamed. The emptied source folder stays in staging and goes with it.
            if (auto merged = move_into_place(source, target); !merged) return merged;
        } else if (!source_is_folder && fs::is_regular_file(existing)) {
            fs::rename(source, target, ec);  // replaces the old file in one step
            if (ec) return std::unexpected(fmt::format("could not replace {}: {}", path_text(target), os_error_text(ec)));
        } else {
            return std::unexpected(fmt::format("could not replace {} with a {}", path_text(target),
                                               source_is_folder ? "folder" : "file"));
        }
    }
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace sorvantel
