#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace sorvantel {

// Modes of new files: the user's own data is for the user's eyes only.
inline constexpr mode_t ORDINARY_FILE_MODE = 0644;
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;

// Far above any file the program reads, far below what would exhaust memory.
inline constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{64} << 20;

// The whole file as bytes, or nothing when it cannot be opened or read
// (missing, no permission), is not a regular file (a folder, a device, a
// FIFO; a link counts as what it leads to) or holds more than
// MAX_TEXT_FILE_BYTES. Never blocks on a FIFO, never throws.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the whole contents of `path` so that a crash or a full disk leaves
// either the old file or the new one, never a cut-off mix: the text goes to a
// temporary file in the same folder, is flushed to disk and renamed over the
// old file. When `path` is a symbolic link the link's final target is
// replaced, so the link itself survives; a link that leads to anything but a
// regular file (a device, a FIFO) is replaced itself. An existing file keeps its mode, a
// new one gets `new_file_mode` exactly. The folder must exist. Temporary
// files that killed saves of the same file left behind are removed first.
// When the folder refuses new files (no permission) but the file is there,
// the file is overwritten in place, without the atomic step.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view contents,
                                                         mode_t new_file_mode = ORDINARY_FILE_MODE);

// Waits until no replacement is under way and holds every later one back for
// the rest of the process: the last step before the process ends, so that no
// file write is cut short.
void stop_file_writes();

}  // namespace sorvantel
