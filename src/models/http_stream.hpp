#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "models/byte_stream.hpp"
#include "models/download_hooks.hpp"

namespace sorvantel {

// The body of one HTTPS GET, read while it arrives. Each stream is its own
// client with its own connection. Redirects are followed (at most 10, HTTPS
// only), proxies come from the environment, and only a 2xx reply counts.
class HttpStream final : public ByteStream {
public:
    // Sends the request and waits for the first bytes of the body (or its
    // end), so that a failed connection, a TLS failure, too many redirects or
    // a refused status are reported here rather than at the first read.
    static std::expected<HttpStream, std::string> open(std::string_view url, const DownloadHooks& hooks);

    HttpStream(HttpStream&&) noexcept;
    HttpStream& operator=(HttpStream&&) noexcept;
    ~HttpStream() override;

    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override;

private:
    struct Transfer;
    explicit HttpStream(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace sorvantel
