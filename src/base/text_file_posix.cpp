#include "base/text_file.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"
#include "base/temporary_file.hpp"
#include "base/text_file_shared.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Overwrites the existing regular file `target` in place; `refused` is why
// the temporary file could not be made, reported when there is no file.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view contents, int refused) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(os_error_text(errno == ENOENT ? refused : errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(os_error_text(refused));
    // Claim the room first: a full disk then fails before the old text is touched.
    const auto size = static_cast<off_t>(contents.size());
    if (size > 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno == ENOSPC)
        return std::unexpected(os_error_text(ENOSPC));
    if (!write_all(fd.get(), std::as_bytes(std::span(contents)))) return std::unexpected(os_error_text(errno));
    if (::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
    // Non-blocking, so that opening a FIFO never waits for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_TEXT_FILE_BYTES) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > MAX_TEXT_FILE_BYTES) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view contents,
                                                         mode_t new_file_mode) {
    const std::shared_lock writing(file_writes());
    auto target = final_target(path);
    if (!target) return std::unexpected(target.error());
    const fs::path folder = target->has_parent_path() ? target->parent_path() : fs::path(".");
    const std::string name = target->filename().string();

    remove_stale_temporaries(folder, name);
    auto temp = create_temporary(folder, name);
    if (!temp) {
        // A folder that refuses new files may still let the file itself be
        // written: losing the atomic step beats losing the change.
        if (temp.error() == EACCES || temp.error() == EPERM) return write_in_place(*target, contents, temp.error());
        return std::unexpected(os_error_text(temp.error()));
    }

    auto fail = [&](int code) -> std::expected<void, std::string> {
        ::unlink(temp->path.c_str());
        return std::unexpected(os_error_text(code));
    };

    // Keep the permissions of the file being replaced. The mode is set on the
    // open file: the process's umask is shared by every thread and never touched.
    struct stat old_stat {};
    const mode_t mode = ::stat(target->c_str(), &old_stat) == 0 ? old_stat.st_mode & 07777 : new_file_mode;
    const int fd = temp->fd.get();
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (!write_all(fd, std::as_bytes(std::span(contents)))) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    // Renamed while still open and locked, so that no other save takes it for a leftover.
    if (::rename(temp->path.c_str(), target->c_str()) != 0) return fail(errno);

    // Make the rename itself durable.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace sorvantel
