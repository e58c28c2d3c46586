#pragma once

// The WAV reader's stream entry; read_wav_16k(path) in kestrune.hpp opens the
// file and reads it through this.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "kestrune/kestrune.hpp"

namespace kestrune {

// Reads a WAV file from a stream that is already open; `path` only names it
// in messages.
EngineResult<std::vector<float>> read_wav_16k(std::FILE* stream, const std::filesystem::path& path);

}  // namespace kestrune
