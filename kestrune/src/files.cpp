/*
 * Checks whether a path exists; a status that cannot be read counts as absent.
 */
#include "files.hpp"

#include <system_error>

namespace kestrune {

bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(path, error)) && !error;
}

}  // namespace kestrune
