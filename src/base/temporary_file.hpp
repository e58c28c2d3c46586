#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_descriptor.hpp"

namespace sorvantel {

// A new temporary file ".NAME.tmp-XXXXXX" in `folder`, where a save writes
// the new text of the file NAME before it renames it over the old one.
struct Temporary {
    FileDescriptor fd;
    std::string path;
};

// Creates a temporary and locks it for as long as its descriptor stays open,
// which tells a live save from the leftovers of a killed one. On failure, the
// errno of the creation.
std::expected<Temporary, int> create_temporary(const std::filesystem::path& folder, std::string_view name);

// Removes the temporaries of NAME in `folder` that belong to this user and
// that no save holds: what saves killed half-way left behind.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name);

}  // namespace sorvantel
