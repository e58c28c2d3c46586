#include "base/move_aside.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Far more generations than anyone keeps; past them the move fails.
constexpr int MAX_GENERATIONS = 1000;

// Renames without replacing; 0 or the errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second name, then the first one dropped.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::expected<fs::path, std::error_code> move_aside(const fs::path& path, std::string_view suffix) {
    for (int generation = 0; generation < MAX_GENERATIONS; ++generation) {
        fs::path kept = path;
        kept += std::string(suffix);
        if (generation > 0) kept += "." + std::to_string(generation);
        const int error = rename_no_replace(path, kept);
        if (error == 0) return kept;
        if (error != EEXIST) return std::unexpected(std::error_code(error, std::system_category()));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace sorvantel
