#pragma once

// The lock that makes one download, of this process or another, the owner of
// a staging folder. staging_lock_posix.cpp locks the folder itself (flock);
// staging_lock_windows.cpp locks a hidden file beside it (LockFileEx), since
// Windows locks only files.

#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace sorvantel {

class StagingLock {
public:
    // Makes `folder` when it is missing and takes its lock, waiting while
    // another download holds it (`on_wait` is called once before). When it
    // returns, `folder` is there and belongs to this lock.
    static std::expected<StagingLock, std::string> acquire(const std::filesystem::path& folder,
                                                           const std::function<void()>& on_wait);

    // Removes `entry`, an entry of the models folder named like a staging
    // folder, unless a live download holds it. Errors are ignored.
    static void remove_if_abandoned(const std::filesystem::path& entry);

    StagingLock(StagingLock&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
    StagingLock& operator=(StagingLock&&) = delete;
    ~StagingLock();

private:
    // A file descriptor, or a Windows HANDLE.
    using Handle = std::intptr_t;
    static constexpr Handle NONE = -1;
    explicit StagingLock(Handle handle) : handle_(handle) {}
    Handle handle_;
};

}  // namespace sorvantel
