#include "models/staging_lock.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <windows.h>

#include "base/os_error.hpp"
#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using windows::last_error_text;
using windows::UniqueHandle;

// The lock is a named mutex of the user's session: Windows locks files, not
// folders, and a lock file beside the folder would stay behind for ever. The
// system releases a mutex whose holder died, so no download is kept waiting
// by one that crashed.
constexpr std::wstring_view MUTEX_PREFIX = L"Local\\sorvantel-download-";
constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

// One name per folder, whatever the letter case of its path (Windows paths
// ignore it) and however long the path: FNV-1a of its UTF-16 units.
std::wstring mutex_name(const fs::path& folder) {
    std::uint64_t hash = FNV_OFFSET;
    const fs::path normal = folder.lexically_normal();
    for (wchar_t unit : normal.native()) {
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
        if (unit == L'/') unit = L'\\';
        hash = (hash ^ static_cast<std::uint64_t>(unit)) * FNV_PRIME;
    }
    return std::wstring(MUTEX_PREFIX) + std::to_wstring(hash);
}

// A thread may take a mutex it holds again, so this process's own holders are
// kept here too: a download that runs inside another's progress report must
// not take the other's folder for abandoned.
struct HeldHere {
    std::mutex lock;
    std::set<std::wstring> names;
};

HeldHere& held_here() {
    static HeldHere held;
    return held;
}

bool is_held_here(const std::wstring& name) {
    auto& held = held_here();
    const std::scoped_lock guard(held.lock);
    return held.names.contains(name);
}

void set_held_here(const std::wstring& name, bool held_now) {
    auto& held = held_here();
    const std::scoped_lock guard(held.lock);
    if (held_now) held.names.insert(name);
    else held.names.erase(name);
}

// A mutex whose holder ended without releasing it is taken as free.
bool taken(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

bool is_plain_folder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

// The mutex, taken, under its name, which this process counts as held here.
struct StagingLock::Held {
    Held(UniqueHandle held_mutex, std::wstring held_name)
        : mutex(std::move(held_mutex)), name(std::move(held_name)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        set_held_here(name, false);
        ReleaseMutex(mutex.get());
    }

    UniqueHandle mutex;
    std::wstring name;
};

std::expected<StagingLock, std::string> StagingLock::acquire(const fs::path& folder,
                                                             const std::function<void()>& on_wait) {
    const std::wstring name = mutex_name(folder);
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) return std::unexpected(last_error_text());
    DWORD wait = WaitForSingleObject(mutex.get(), 0);
    if (wait == WAIT_TIMEOUT) {
        on_wait();
        wait = WaitForSingleObject(mutex.get(), INFINITE);
    }
    if (!taken(wait)) return std::unexpected(last_error_text());
    StagingLock held(std::make_unique<Held>(std::move(mutex), name));
    set_held_here(name, true);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(last_error_text());
    // A link or a file of that name is no folder for the download to fill.
    if (!is_plain_folder(GetFileAttributesW(folder.c_str()))) return std::unexpected(os_error_text(ERROR_DIRECTORY));
    return held;
}

void StagingLock::remove_if_abandoned(const fs::path& entry) {
    std::error_code ignored;
    if (!is_plain_folder(GetFileAttributesW(entry.c_str()))) {
        fs::remove(entry, ignored);  // a link or a file, itself
        return;
    }
    const std::wstring name = mutex_name(entry);
    if (is_held_here(name)) return;
    const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) return;
    // Holding the lock keeps any other download from taking the folder while
    // it is removed.
    if (taken(WaitForSingleObject(mutex.get(), 0))) {
        fs::remove_all(entry, ignored);
        ReleaseMutex(mutex.get());
    }
}

// Held is whole only here.
StagingLock::StagingLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
StagingLock::StagingLock(StagingLock&&) noexcept = default;
StagingLock::~StagingLock() = default;

}  // namespace sorvantel
