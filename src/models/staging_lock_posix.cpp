#include "models/staging_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/os_error.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

std::expected<StagingLock, std::string> StagingLock::acquire(const fs::path& folder,
                                                             const std::function<void()>& on_wait) {
    bool waited = false;
    for (;;) {
        if (::mkdir(folder.c_str(), STAGING_MODE) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
        const int fd = open_folder(folder);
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
        if (still_named(fd, folder)) return StagingLock(fd, {});
        ::close(fd);
    }
}

void StagingLock::remove_if_abandoned(const fs::path& entry) {
    std::error_code ignored;
    const int fd = open_folder(entry);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) fs::remove(entry, ignored);  // a link or a file, itself
        return;
    }
    // A folder whose lock can be had belongs to no live download; holding
    // the lock keeps any other from taking it while it is removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, entry)) fs::remove_all(entry, ignored);
    ::close(fd);
}

StagingLock::~StagingLock() {
    if (handle_ != NONE) ::close(static_cast<int>(handle_));
}

}  // namespace sorvantel
