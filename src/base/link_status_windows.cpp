/*
 * Reads a path's attributes and maps them onto std::filesystem types: a reparse point of any kind
 * counts as a symlink, then a directory as a directory, and anything else as regular.
 */
#include "base/link_status.hpp"

#include <windows.h>

namespace sorvantel {

std::filesystem::file_status link_status(const std::filesystem::path& path, std::error_code& ec) {
    namespace fs = std::filesystem;
    ec.clear();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Both not-found codes map to the portable no_such_file_or_directory, so callers can test
        // `ec` against std::errc on either system.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return fs::file_status(fs::file_type::not_found);
        }
        // Other failures keep the Windows code in system_category, with type none.
        ec = std::error_code(static_cast<int>(error), std::system_category());
        return fs::file_status(fs::file_type::none);
    }
    // The reparse-point test comes first because a junction also carries the directory attribute
    // and would otherwise read as a plain directory.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fs::file_status(fs::file_type::symlink);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fs::file_status(fs::file_type::directory);
    return fs::file_status(fs::file_type::regular);
}

}  // namespace sorvantel
