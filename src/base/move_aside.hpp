#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace sorvantel {

// The suffix under which a data file that could not be read is kept aside.
inline constexpr std::string_view UNREADABLE_SUFFIX = ".unreadable";

// Renames `path` to the first name not yet taken of PATH + suffix, then
// PATH + suffix + ".1", ".2" and so on, never over an existing file, so that
// each file kept aside stays. The new path, or why it could not be moved
// (no_such_file_or_directory when there is nothing at `path`).
std::expected<std::filesystem::path, std::error_code> move_aside(const std::filesystem::path& path,
                                                                 std::string_view suffix);

}  // namespace sorvantel
