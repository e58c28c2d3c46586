#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "base/rename_no_replace.hpp"

namespace sorvantel {

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::error_code(errno, std::system_category());
    // A file system without the flag: a second name, then the first one dropped.
    if (::link(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::system_category());
    ::unlink(from.c_str());
    return {};
}

}  // namespace sorvantel
