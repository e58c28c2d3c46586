#include "models/staging.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view STAGING_PREFIX = ".download-";
constexpr mode_t STAGING_MODE = 0700;

// The folder at `path` opened for its lock; a link is not followed.
int open_folder(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

int lock_waiting(int fd) {
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return result;
}

// Whether `path` still names the folder open as `fd`: the download that held
// the lock before may have removed the folder, and another made a new one.
bool still_named(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::expected<void, std::string> remove_contents(const fs::path& folder) {
    std::error_code ec;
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
    const auto path = models_dir / fmt::format("{}{}", STAGING_PREFIX, name);
    bool waited = false;
    for (;;) {
        if (::mkdir(path.c_str(), STAGING_MODE) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
        const int fd = open_folder(path);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed between the two calls
            return std::unexpected(os_error_text(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bool locked = false;
            if (errno == EWOULDBLOCK) {
                if (!waited) on_wait();
                waited = true;
                locked = lock_waiting(fd) == 0;
            }
            if (!locked) {
                const int error = errno;
                ::close(fd);
                return std::unexpected(os_error_text(error));
            }
        }
        if (!still_named(fd, path)) {
            ::close(fd);
            continue;
        }
        StagingDir staging(path, fd);
        if (auto cleared = remove_contents(path); !cleared) return std::unexpected(cleared.error());
        return staging;
    }
}

StagingDir::~StagingDir() {
    if (path_.empty()) return;
    // Removed before the lock goes, so a waiting download sees it gone.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    ::close(lock_fd_);
}

void remove_stale_staging(const fs::path& models_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(models_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto path = it->path();
        if (!path.filename().string().starts_with(STAGING_PREFIX)) continue;
        std::error_code ignored;
        const int fd = open_folder(path);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) fs::remove(path, ignored);  // a link or a file, itself
            continue;
        }
        // A folder whose lock can be had belongs to no live download; holding
        // the lock keeps any other from taking it while it is removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path)) fs::remove_all(path, ignored);
        ::close(fd);
    }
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
        const auto existing = fs::symlink_status(target, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
        ec.clear();
        if (!fs::exists(existing)) {
            fs::rename(source, target, ec);
            if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", target.string(), os_error_text(ec)));
        } else if (fs::is_symlink(existing)) {
            return std::unexpected(
                fmt::format("{} is a symbolic link; the download does not write through it", target.string()));
        } else if (source_is_folder && fs::is_directory(existing)) {
            if (auto merged = move_into_place(source, target); !merged) return merged;
        } else if (!source_is_folder && fs::is_regular_file(existing)) {
            fs::rename(source, target, ec);  // replaces the old file in one step
            if (ec) return std::unexpected(fmt::format("could not replace {}: {}", target.string(), os_error_text(ec)));
        } else {
            return std::unexpected(fmt::format("could not replace {} with a {}", target.string(),
                                               source_is_folder ? "folder" : "file"));
        }
    }
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace sorvantel
