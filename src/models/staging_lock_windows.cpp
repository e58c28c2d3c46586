#include "models/staging_lock.hpp"

#include <system_error>

#include <windows.h>

#include "base/os_error.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// The lock file of a staging folder sits beside it and is never removed, so
// whoever holds its lock holds the folder: no second file of that name can
// appear while a download waits on the first.
constexpr std::wstring_view LOCK_SUFFIX = L".lock";

fs::path lock_file_of(const fs::path& folder) {
    fs::path lock = folder;
    lock += LOCK_SUFFIX;
    return lock;
}

HANDLE open_lock_file(const fs::path& folder) {
    return CreateFileW(lock_file_of(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The first byte stands for the whole file.
bool lock(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

void unlock_and_close(HANDLE file) {
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}

bool is_plain_folder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

std::expected<StagingLock, std::string> StagingLock::acquire(const fs::path& folder,
                                                             const std::function<void()>& on_wait) {
    const HANDLE file = open_lock_file(folder);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    StagingLock held(reinterpret_cast<Handle>(file));
    if (!lock(file, LOCKFILE_FAIL_IMMEDIATELY)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
        on_wait();
        if (!lock(file, 0)) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    // A link or a file of that name is not a folder the download may fill.
    if (!is_plain_folder(GetFileAttributesW(folder.c_str()))) return std::unexpected(os_error_text(ERROR_DIRECTORY));
    return held;
}

void StagingLock::remove_if_abandoned(const fs::path& entry) {
    if (entry.native().ends_with(LOCK_SUFFIX)) return;
    std::error_code ignored;
    if (!is_plain_folder(GetFileAttributesW(entry.c_str()))) {
        fs::remove(entry, ignored);  // a link or a file, itself
        return;
    }
    const HANDLE file = open_lock_file(entry);
    if (file == INVALID_HANDLE_VALUE) return;
    // Holding the lock keeps any other download from taking the folder while
    // it is removed.
    if (lock(file, LOCKFILE_FAIL_IMMEDIATELY)) fs::remove_all(entry, ignored);
    unlock_and_close(file);
}

StagingLock::~StagingLock() {
    if (handle_ != NONE) unlock_and_close(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace sorvantel
