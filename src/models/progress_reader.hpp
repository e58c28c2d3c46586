#pragma once

#include <cstdint>
#include <string_view>

#include "models/byte_stream.hpp"
#include "models/progress.hpp"

namespace sorvantel {

// A progress report is made once more than this many bytes (as received,
// before decompression) have arrived since the last one.
inline constexpr std::uint64_t DOWNLOAD_PROGRESS_STEP = 50'000'000;

// Counts the bytes of one model's download, all its files together, and
// reports "Downloading {} ... {} MB" with the model's name at every progress
// step.
class DownloadProgress {
public:
    DownloadProgress(std::string_view name, const ProgressFn& progress) : name_(name), progress_(progress) {}

    void add(std::uint64_t count);

private:
    std::string_view name_;
    const ProgressFn& progress_;
    std::uint64_t total_ = 0;
    std::uint64_t last_reported_ = 0;
};

// Counts the bytes of one download body on their way to their reader.
class ProgressReader final : public ByteStream {
public:
    ProgressReader(ByteStream& inner, DownloadProgress& progress) : inner_(inner), progress_(progress) {}

    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override;

private:
    ByteStream& inner_;
    DownloadProgress& progress_;
};

}  // namespace sorvantel
