#include "platform/linux/gtk/tray_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace sorvantel::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "sorvantel-tray-";

// Another copy clearing leftovers can take a folder between its making and
// its locking; a fresh name is tried then, a few times.
constexpr int MAKE_ATTEMPTS = 5;

// The folder at `path` opened for its lock; a link is not followed, and the
// descriptor does not pass to programs the process starts.
FileDescriptor open_folder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool try_lock(const FileDescriptor& folder) {
    int result = 0;
    while ((result = ::flock(folder.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// Whether `path` still names the folder open as `folder`: whoever held the
// lock before may have removed it.
bool still_named(const FileDescriptor& folder, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(folder.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

void remove_abandoned_tray_folders(const fs::path& runtime_dir) {
    std::error_code ec;
    fs::directory_iterator entries(runtime_dir, ec);
    if (ec) return;
    for (const auto& entry : entries) {
        if (!entry.path().filename().string().starts_with(PREFIX) || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        const FileDescriptor folder = open_folder(entry.path());
        // Held means a running copy uses it.
        if (folder.get() < 0 || !try_lock(folder) || !still_named(folder, entry.path())) continue;
        fs::remove_all(entry.path(), ec);
    }
}

std::expected<TrayFolder, std::string> TrayFolder::create(const fs::path& runtime_dir) {
    remove_abandoned_tray_folders(runtime_dir);
    int error = 0;
    for (int attempt = 0; attempt < MAKE_ATTEMPTS; ++attempt) {
        std::string name = (runtime_dir / (std::string(PREFIX) + "XXXXXX")).string();
        if (::mkdtemp(name.data()) == nullptr) {  // made with mode 0700
            error = errno;
            break;
        }
        FileDescriptor folder = open_folder(name);
        if (folder.get() >= 0 && try_lock(folder) && still_named(folder, name)) return TrayFolder(name, std::move(folder));
        error = errno;
        if (folder.get() < 0) (void)::rmdir(name.c_str());
    }
    return std::unexpected("cannot create a folder for the tray image: " + os_error_text(error));
}

TrayFolder::~TrayFolder() {
    if (path_.empty()) return;  // moved from
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace sorvantel::platform::gtk
