#pragma once

// Files on disk: whether a path is there, and an owned C stream.

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kestrune {

// True when the path's status can be read and names something that exists.
bool path_exists(const std::filesystem::path& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace kestrune
