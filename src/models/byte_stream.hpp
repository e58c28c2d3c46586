#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace sorvantel {

// A source of bytes read piece by piece.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Fills the start of `buffer`; 0 means the stream has ended.
    virtual std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) = 0;
};

}  // namespace sorvantel
