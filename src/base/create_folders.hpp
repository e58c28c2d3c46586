#pragma once

// Making a folder with its missing parents: create_folders_posix.cpp and
// create_folders_windows.cpp.

#include <expected>
#include <filesystem>
#include <string>

namespace sorvantel {

// Makes `folder` and every missing folder above it; done when it is a folder
// already. The error is the system's own, "Not a directory (os error 20)"
// for a file in the way on POSIX. (libstdc++'s create_directories gives POSIX
// codes on Windows too.)
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);

}  // namespace sorvantel
