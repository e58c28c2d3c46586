#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvantel {

// The whole file as bytes, or nothing when it cannot be opened or read
// (missing, a folder, no permission). Never throws.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the whole contents of `path` so that a crash or a full disk leaves
// either the old file or the new one, never a cut-off mix: the text goes to a
// temporary file in the same folder, is flushed to disk and renamed over the
// old file. When `path` is a symbolic link the link's final target is
// replaced, so the link itself survives. The folder must exist.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view contents);

// Waits until no replacement is under way and holds every later one back for
// the rest of the process: the last step before the process ends, so that no
// file write is cut short.
void stop_file_writes();

}  // namespace sorvantel
