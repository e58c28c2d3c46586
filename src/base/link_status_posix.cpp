/*
 * On POSIX, symlink_status already leaves a final link unfollowed, so it serves as it is.
 */
#include "base/link_status.hpp"

namespace sorvantel {

std::filesystem::file_status link_status(const std::filesystem::path& path, std::error_code& ec) {
    return std::filesystem::symlink_status(path, ec);
}

}  // namespace sorvantel
