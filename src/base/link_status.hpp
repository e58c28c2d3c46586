#pragma once

// What is at a path, a final link not followed: link_status_posix.cpp and
// link_status_windows.cpp. libstdc++'s symlink_status follows links on
// Windows, where a link is any reparse point (a symbolic link, a junction).

#include <filesystem>
#include <system_error>

namespace sorvantel {

// As std::filesystem::symlink_status: type symlink for a link, not_found with
// no_such_file_or_directory set in `ec` when nothing is there.
std::filesystem::file_status link_status(const std::filesystem::path& path, std::error_code& ec);

}  // namespace sorvantel
