/*
 * Closing and complete writes for raw POSIX descriptors.
 */
#include "base/file_descriptor.hpp"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace sorvantel {

int FileDescriptor::close() {
    // fd_ is set to -1 before ::close runs, so a second close, or the destructor afterwards, does
    // nothing even when ::close failed.
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 ? ::close(fd) : 0;
}

bool write_all(int fd, std::span<const std::byte> data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves past what was written and tries again: 10 bytes with 4 written retry
        // with the last 6.
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace sorvantel
