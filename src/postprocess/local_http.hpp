#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvantel {

// Largest reply body read from the local server; a longer one is a failure.
inline constexpr std::size_t LOCAL_HTTP_BODY_LIMIT = 10 * 1024 * 1024;

// Plain HTTP to 127.0.0.1 on `port`, and only there: proxies from the
// environment are ignored and redirects are not followed, so nothing sent
// can leave the machine. `timeout` covers the whole exchange. Gives the body
// of a 2xx reply, or nothing on any failure.
std::optional<std::string> local_http_get(std::uint16_t port, std::string_view path,
                                          std::chrono::milliseconds timeout);

// POST of a JSON body ("application/json; charset=utf-8"), otherwise as above.
std::optional<std::string> local_http_post_json(std::uint16_t port, std::string_view path, std::string_view body,
                                                std::chrono::milliseconds timeout);

}  // namespace sorvantel
