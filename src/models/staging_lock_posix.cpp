#include "models/staging_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"

namespace sorvantel {

// Closing the folder's descriptor gives the lock back.
struct StagingLock::Held {
    FileDescriptor folder;
};

namespace {

namespace fs = std::filesystem;

constexpr mode_t STAGING_MODE = 0700;

// The folder at `path` opened for its lock; a link is not followed.
FileDescriptor open_folder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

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
        FileDescriptor fd = open_folder(folder);
        if (fd.get() < 0) {
            if (errno == ENOENT) continue;  // removed between the two calls
            return std::unexpected(os_error_text(errno));
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            bool locked = false;
            if (errno == EWOULDBLOCK) {
                if (!waited) on_wait();
                waited = true;
                locked = lock_waiting(fd.get()) == 0;
            }
            if (!locked) return std::unexpected(os_error_text(errno));
        }
        if (still_named(fd.get(), folder)) return StagingLock(std::make_unique<Held>(std::move(fd)));
    }
}

void StagingLock::remove_if_abandoned(const fs::path& entry) {
    std::error_code ignored;
    const FileDescriptor fd = open_folder(entry);
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR) fs::remove(entry, ignored);  // a link or a file, itself
        return;
    }
    // A folder whose lock can be had belongs to no live download; holding
    // the lock keeps any other from taking it while it is removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && still_named(fd.get(), entry)) fs::remove_all(entry, ignored);
}

// Held is whole only here.
StagingLock::StagingLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
StagingLock::StagingLock(StagingLock&&) noexcept = default;
StagingLock::~StagingLock() = default;

}  // namespace sorvantel
