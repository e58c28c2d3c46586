#pragma once

#include <memory>

#include "models/byte_stream.hpp"

namespace sorvantel {

// The decompressed bytes of a gzip stream read from `inner`. Each member's
// checksum and length are verified, and a stream that ends early is an
// error, so a damaged or cut-off download is never taken for a whole one.
class GunzipStream final : public ByteStream {
public:
    explicit GunzipStream(ByteStream& inner);
    GunzipStream(const GunzipStream&) = delete;
    GunzipStream& operator=(const GunzipStream&) = delete;
    ~GunzipStream() override;

    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override;

private:
    struct State;
    ByteStream& inner_;
    std::unique_ptr<State> state_;
};

}  // namespace sorvantel
