#include "base/temporary_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TEMP_INFIX = ".tmp-";
constexpr std::string_view UNIQUE_PART = "XXXXXX";
// A cleaner may take a new temporary for a leftover in the instant before it
// is locked; a handful of tries gets past any number of such cleaners.
constexpr int CREATE_ATTEMPTS = 8;

std::string temporary_prefix(std::string_view name) {
    std::string prefix = ".";
    prefix += name;
    prefix += TEMP_INFIX;
    return prefix;
}

// The name still leads to the file open as `fd`.
bool names_open_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

std::expected<Temporary, int> create_temporary(const fs::path& folder, std::string_view name) {
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string path = (folder / (temporary_prefix(name) + std::string(UNIQUE_PART))).string();
        FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(errno);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            // Held: a cleaner is about to remove it. A file system without
            // locks cannot be cleaned either, so the file is safe to use.
            if (errno == EWOULDBLOCK) continue;
            return Temporary{std::move(fd), std::move(path)};
        }
        if (names_open_file(fd.get(), path)) return Temporary{std::move(fd), std::move(path)};
        // A cleaner removed it before the lock was taken: make another.
    }
    return std::unexpected(EEXIST);
}

void remove_stale_temporaries(const fs::path& folder, std::string_view name) {
    const std::string prefix = temporary_prefix(name);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.starts_with(prefix) || file.size() != prefix.size() + UNIQUE_PART.size()) continue;
        const std::string path = it->path().string();
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is writing it
        if (names_open_file(fd.get(), path)) ::unlink(path.c_str());
    }
}

}  // namespace sorvantel
