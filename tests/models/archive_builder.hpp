#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace sorvantel::testing {

// One entry of a test archive.
struct TarEntry {
    enum Kind { File, Folder, Symlink, Hardlink, Fifo } kind = File;
    std::string path;
    std::string content;  // File: the bytes; Symlink and Hardlink: the target
    int mode = 0644;
    std::time_t mtime = 1'000'000'000;
};

// The entries as a gzip-compressed tar archive, in memory.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace sorvantel::testing
