/*
 * Serves a string as a ByteStream in reads of at most `chunk` bytes, so tests can make archive
 * entries and blocks straddle read boundaries. Each read copies the smallest of the buffer size,
 * the chunk and the bytes left, then moves the offset on.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "models/byte_stream.hpp"

namespace sorvantel::testing {

// Hands out `data` in pieces of at most `chunk` bytes, then optionally fails.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(std::string data, std::size_t chunk = 16384, std::optional<std::string> error_at_end = {})
        : data_(std::move(data)), chunk_(chunk), error_at_end_(std::move(error_at_end)) {}

    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override {
        // The error comes only after every byte was handed out. Without one, the end gives reads
        // of zero: 20000 bytes in chunks of 16384 read as 16384, then 3616, then 0.
        if (offset_ == data_.size() && error_at_end_) return std::unexpected(*error_at_end_);
        const std::size_t count = std::min({buffer.size(), chunk_, data_.size() - offset_});
        std::memcpy(buffer.data(), data_.data() + offset_, count);
        offset_ += count;
        return count;
    }

private:
    std::string data_;
    std::size_t chunk_;
    std::optional<std::string> error_at_end_;
    std::size_t offset_ = 0;
};

}  // namespace sorvantel::testing
