/*
 * Counts bytes read through a ProgressReader into one DownloadProgress total, sending a text in
 * whole megabytes whenever the total has grown by more than DOWNLOAD_PROGRESS_STEP since the last
 * text.
 */
#include "models/progress_reader.hpp"

#include <fmt/format.h>

namespace sorvantel {

void DownloadProgress::add(std::uint64_t count) {
    total_ += count;
    if (total_ - last_reported_ > DOWNLOAD_PROGRESS_STEP) {
        constexpr std::uint64_t BYTES_PER_MB = 1'000'000;
        last_reported_ = total_;
        progress_(fmt::format("Downloading {} ... {} MB", name_, total_ / BYTES_PER_MB));
    }
}

std::expected<std::size_t, std::string> ProgressReader::read(std::span<std::byte> buffer) {
    auto count = inner_.read(buffer);
    if (count) progress_.add(*count);
    return count;
}

}  // namespace sorvantel
