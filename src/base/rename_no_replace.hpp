#pragma once

// Renaming without replacing, the one OS call of move_aside: its POSIX form
// is move_aside_posix.cpp, its Windows form move_aside_windows.cpp.

#include <filesystem>
#include <system_error>

namespace sorvantel {

// Renames `from` to `to` unless something is there already (then the error
// is file_exists); no error when it was renamed.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorvantel
