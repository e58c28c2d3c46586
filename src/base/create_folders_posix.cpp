/*
 * The POSIX form of create_folders: create_directories with an error code, so failures come back
 * as the system's text rather than as an exception, and a folder that already exists is no error.
 */
#include "base/create_folders.hpp"

#include <system_error>

#include "base/os_error.hpp"

namespace sorvantel {

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace sorvantel
