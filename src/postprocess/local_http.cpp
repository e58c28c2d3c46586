/*
 * Sends GET and JSON POST requests through libcurl to a server on the loopback address and reads
 * the reply body into memory up to LOCAL_HTTP_BODY_LIMIT. Both requests get their handle from
 * make_handle, whose write callback fills a Body on the caller's stack, and both read their result
 * through perform.
 */
#include "postprocess/local_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/curl_handle.hpp"

namespace sorvantel {
namespace {

constexpr const char* LOOPBACK_HOST = "127.0.0.1";

struct Body {
    std::string data;
    bool too_long = false;
};

// Stops the transfer (by taking less than offered) once the limit would be passed.
std::size_t collect_body(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    // A chunk that would pass the limit is refused whole, which makes curl_easy_perform fail; a
    // body of exactly the limit is still accepted.
    if (body->data.size() + length > LOCAL_HTTP_BODY_LIMIT) {
        body->too_long = true;
        return 0;
    }
    body->data.append(bytes, length);
    return length;
}

CurlHandle make_handle(std::uint16_t port, std::string_view path, std::chrono::milliseconds timeout, Body& body) {
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return curl;
    const std::string url = fmt::format("http://{}:{}{}", LOOPBACK_HOST, port, path);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // With only the http scheme allowed, redirects off and every host exempt from proxies, the
    // request goes straight to the loopback address.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Keeps curl from using signals for its timeouts, which is needed when transfers run on
    // threads other than the main one.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Lets curl refuse a reply whose announced size exceeds the limit before reading it; the
    // callback still guards bodies of unannounced size.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(LOCAL_HTTP_BODY_LIMIT));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    return curl;
}

std::optional<std::string> perform(CURL* h, Body& body) {
    if (curl_easy_perform(h) != CURLE_OK || body.too_long) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success_status(status)) return std::nullopt;
    return std::move(body.data);
}

}  // namespace

std::optional<std::string> local_http_get(std::uint16_t port, std::string_view path,
                                          std::chrono::milliseconds timeout) {
    Body body;
    CurlHandle curl = make_handle(port, path, timeout, body);
    if (!curl) return std::nullopt;
    return perform(curl.get(), body);
}

std::optional<std::string> local_http_post_json(std::uint16_t port, std::string_view path, std::string_view request,
                                                std::chrono::milliseconds timeout) {
    Body body;
    CurlHandle curl = make_handle(port, path, timeout, body);
    if (!curl) return std::nullopt;
    // An empty "Expect:" keeps curl from waiting for "100 Continue" on larger bodies.
    CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    if (!headers) return std::nullopt;
    // The append returns the same list head, so headers keeps owning every node; on failure the
    // list is left as it was.
    curl_slist* all = curl_slist_append(headers.get(), "Expect:");
    if (!all) return std::nullopt;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Curl does not copy these bytes, so request must stay alive until perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    return perform(h, body);
}

}  // namespace sorvantel
