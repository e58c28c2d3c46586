#include "base/create_folders.hpp"

#include <windows.h>

#include "base/os_error.hpp"

namespace sorvantel {
namespace {

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's error of the folder's creation; 0 when it is a folder now.
DWORD create_one(const std::filesystem::path& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD error = GetLastError();
    return is_folder(folder) ? 0 : error;
}

// A missing parent is made first; a file in the way fails with the error of
// the folder it stands for (ERROR_ALREADY_EXISTS).
DWORD create_with_parents(const std::filesystem::path& folder) {
    if (folder.empty()) return 0;
    const DWORD error = create_one(folder);
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return error;
    const auto parent = folder.parent_path();
    if (parent == folder) return error;
    if (const DWORD parent_error = create_with_parents(parent); parent_error != 0) return parent_error;
    return create_one(folder);
}

}  // namespace

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
    if (const DWORD error = create_with_parents(folder); error != 0)
        return std::unexpected(os_error_text(static_cast<int>(error)));
    return {};
}

}  // namespace sorvantel
