#pragma once

// What the POSIX and Windows forms of text_file (text_file_posix.cpp,
// text_file_windows.cpp) share.

#include <expected>
#include <filesystem>
#include <shared_mutex>
#include <string>

namespace sorvantel {

// The file that really holds the data: the final target of a chain of links,
// when that is a regular file or nothing yet. A link to anything else (a
// device, a FIFO, a folder) is itself replaced, never what it leads to.
std::expected<std::filesystem::path, std::string> final_target(const std::filesystem::path& link);

// Held shared by every replacement, and for good by stop_file_writes.
std::shared_mutex& file_writes();

}  // namespace sorvantel
