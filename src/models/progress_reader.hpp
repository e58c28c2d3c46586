#pragma once

#include <cstdint>
#include <string_view>

#include "models/byte_stream.hpp"
#include "models/progress.hpp"

namespace sorvantel {

// A progress report is made once more than this many archive bytes (as
// received, before decompression) have arrived since the last one.
inline constexpr std::uint64_t DOWNLOAD_PROGRESS_STEP = 50'000'000;

// Counts the bytes of an archive download on their way to the decompressor
// and reports "Downloading {} ... {} MB" at every progress step.
class ProgressReader final : public ByteStream {
public:
    ProgressReader(ByteStream& inner, std::string_view name, const ProgressFn& progress)
        : inner_(inner), name_(name), progress_(progress) {}

    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override;

private:
    ByteStream& inner_;
    std::string_view name_;
    const ProgressFn& progress_;
    std::uint64_t total_ = 0;
    std::uint64_t last_reported_ = 0;
};

}  // namespace sorvantel
