#pragma once

#include <cstddef>
#include <span>
#include <utility>

namespace sorvantel {

// Owns a POSIX file descriptor (negative: none) and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }
    // Closes now, for callers that must know whether the close succeeded (a
    // write can still fail there); the result of ::close, 0 when there was none.
    int close();

private:
    int fd_;
};

// Writes all of `data`, resuming after interruptions and short writes; false
// with errno set when a write fails.
bool write_all(int fd, std::span<const std::byte> data);

}  // namespace sorvantel
