#pragma once

// The lock that makes one download, of this process or another, the owner of
// a staging folder. staging_lock_posix.cpp locks the folder itself (flock);
// staging_lock_windows.cpp holds a named mutex for it, since Windows locks
// no folders. The lock belongs to the thread that took it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

    StagingLock(StagingLock&&) noexcept;
    StagingLock& operator=(StagingLock&&) = delete;
    ~StagingLock();

private:
    // Each system's own: the locked folder open on POSIX, the mutex held and
    // its name on Windows.
    struct Held;
    explicit StagingLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace sorvantel
