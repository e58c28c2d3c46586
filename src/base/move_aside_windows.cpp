#include <windows.h>

#include "base/rename_no_replace.hpp"

namespace sorvantel {

// Without MOVEFILE_REPLACE_EXISTING an existing name fails the move
// (ERROR_ALREADY_EXISTS, which is file_exists).
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace sorvantel
