#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_descriptor.hpp"
#include "settings/settings.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view APP_FOLDER = "sorvantel";
// The data folder holds the user's dictations: for the user's eyes only.
constexpr mode_t DATA_FOLDER_MODE = 0700;

}  // namespace

fs::path data_dir() {
    // XDG base directories: $XDG_DATA_HOME counts only when it is absolute.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / APP_FOLDER;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "share" / APP_FOLDER;
    return fs::path(".") / APP_FOLDER;
}

void create_data_dir() {
    const fs::path folder = data_dir();
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), DATA_FOLDER_MODE) != 0) return;
    // The umask may have taken bits the owner needs; a folder found there keeps its mode.
    FileDescriptor created(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (created.get() >= 0) ::fchmod(created.get(), DATA_FOLDER_MODE);
}

}  // namespace sorvantel
