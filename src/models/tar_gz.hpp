#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/byte_stream.hpp"

namespace sorvantel {

// Unpacks a gzip-compressed tar stream into the existing folder
// `destination` while it is being read; the archive is never held whole.
// Only files and folders are written, always inside destination/`folder`,
// with modification times from the archive and neither ownership nor
// permissions. An entry outside `folder` (another folder, an absolute path,
// a ".." component), a link or a device ends the unpacking with an error, as
// do a damaged or cut-off stream and every failed write.
std::expected<void, std::string> unpack_tar_gz(ByteStream& source, const std::filesystem::path& destination,
                                               std::string_view folder);

}  // namespace sorvantel
