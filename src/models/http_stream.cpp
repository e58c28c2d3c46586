/*
 * Streams the body of one HTTPS GET through a curl multi handle driven from the reading thread.
 * Transfer owns the handles and the settings; curl calls on_body, which checks the status on the
 * first body chunk and appends bytes to pending. pump runs curl_multi_perform and curl_multi_poll
 * until bytes are pending or the transfer ends, and finish turns the end into an error text. open
 * pumps once so early failures surface there, and read then hands out pending bytes before
 * reporting any error.
 */
#include "models/http_stream.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/curl_handle.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"

// The program's version is a build setting (see src/models/CMakeLists.txt).
#ifndef SORVANTEL_VERSION
#error "SORVANTEL_VERSION must be defined by the build"
#endif

namespace sorvantel {
namespace {

constexpr long MAX_REDIRECTS = 10;
// curl_multi_poll waits at most this long before pump performs again.
constexpr int POLL_TIMEOUT_MS = 1000;
constexpr long BYTES_PER_KIB = 1024;
// Joined with the version at compile time, so the build must define SORVANTEL_VERSION as a string
// literal.
constexpr const char* USER_AGENT = "sorvantel/" SORVANTEL_VERSION;

// Lets unique_ptr free the multi handle with curl_multi_cleanup.
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// `silent_for`: how long before the failure the last body bytes arrived.
std::string describe(CURLcode code, const char* detail_buffer, std::chrono::seconds stall_timeout,
                     std::chrono::steady_clock::duration silent_for) {
    // curl's detail may quote what a server sent (a redirect's host name).
    const std::string detail = printable_name(detail_buffer[0] != '\0' ? detail_buffer : curl_easy_strerror(code));
    // The error buffer's text is preferred over curl's generic text for the code.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "host not found: " + detail;
        case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found: " + detail;
        case CURLE_COULDNT_CONNECT: return "connection failed: " + detail;
        case CURLE_OPERATION_TIMEDOUT:
            // With a 60 s timeout, bytes last seen 70 s ago give "stalled"; bytes seen 5 s ago but
            // averaging under 1 KiB/s give "too slow". A connect timeout also lands here, timed
            // from when the Transfer was built.
            if (silent_for >= stall_timeout)
                return fmt::format("the connection stalled: nothing arrived for {} seconds", stall_timeout.count());
            return fmt::format("the download was too slow: less than {} KiB/s for {} seconds",
                               DOWNLOAD_LOWEST_SPEED_KIB, stall_timeout.count());
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        // Only HTTPS is allowed for requests and redirects, so a plain http URL or redirect ends
        // with this code.
        case CURLE_UNSUPPORTED_PROTOCOL: return "refused an address that is not HTTPS: " + detail;
        case CURLE_URL_MALFORMAT: return "invalid URL: " + detail;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS: return "TLS failure: " + detail;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: return "connection broken: " + detail;
        default: return "download failed: " + detail;
    }
}

}  // namespace

struct HttpStream::Transfer {
    std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
    CurlHandle easy{curl_easy_init()};
    // Holds the connect-to list for as long as the easy handle, which keeps using it rather than a
    // copy.
    CurlList connect_to;
    bool attached = false;
    std::string url;
    std::chrono::seconds stall_timeout{};
    std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
    // curl writes failure details here; libcurl requires CURL_ERROR_SIZE bytes that live as long
    // as the handle.
    std::array<char, CURL_ERROR_SIZE> detail{};

    // Body bytes received and not yet read. One call of curl_multi_perform
    // delivers a bounded amount, and the next call comes only once these are
    // read, so this stays small however large the body is.
    std::vector<std::byte> pending;
    // How much of pending read has already handed out; pump refills only once it reaches
    // pending.size().
    std::size_t pending_offset = 0;

    bool status_checked = false;
    // Set by on_body when the reply's status is not a success; finish reports it ahead of curl's
    // own code.
    std::optional<long> refused_status;
    bool finished = false;
    std::optional<std::string> error;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Detaches the easy handle before the members are destroyed; they then go in reverse order,
    // the easy handle before the multi handle.
    ~Transfer() {
        if (attached) curl_multi_remove_handle(multi.get(), easy.get());
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        // The status is known once body bytes arrive, so it is checked once, on the first call.
        if (!t.status_checked) {
            t.status_checked = true;
            long status = 0;
            curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (!is_success_status(status)) {
                t.refused_status = status;
                // Returning a count other than bytes makes curl abort with a write error, which
                // finish replaces with the refused status, e.g. "http status: 404".
                return 0;  // stops the transfer; the body of a refused reply is not wanted
            }
        }
        // Records the arrival time used by describe to tell a stall from a slow download.
        if (bytes > 0) t.last_arrival = std::chrono::steady_clock::now();
        const auto* first = reinterpret_cast<const std::byte*>(data);
        t.pending.insert(t.pending.end(), first, first + bytes);
        return bytes;
    }

    // Returns a failure text, or none once the handle is attached to the multi handle.
    std::optional<std::string> configure(const DownloadHooks& hooks) {
        if (!multi || !easy) return "could not start the HTTP client";
        CURL* h = easy.get();
        stall_timeout = hooks.stall_timeout;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail.data());
        // Keeps curl from using signals for its timeouts, which matters when it runs off the main
        // thread.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 is the value that makes curl check that the certificate names the host.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // Connecting is given the same time limit as a stall.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(stall_timeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, DOWNLOAD_LOWEST_SPEED_KIB * BYTES_PER_KIB);
        // curl aborts when the speed stays under 1024 bytes per second for stall_timeout seconds,
        // 60 by default.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_timeout.count()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        // curl copies the text, and takes it as UTF-8.
        if (hooks.trusted_ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, path_text(*hooks.trusted_ca_file).c_str());
        if (hooks.loopback_port) {
            const auto rule = fmt::format("::127.0.0.1:{}", *hooks.loopback_port);
            connect_to.reset(curl_slist_append(nullptr, rule.c_str()));
            if (!connect_to) return "could not start the HTTP client";
            curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
        }
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return "could not start the HTTP client";
        attached = true;
        return std::nullopt;
    }

    // Refused status comes first, then curl's code, then the status of a reply without body, e.g.
    // a 404 with no body reaches only the last branch.
    void finish(CURLcode code) {
        finished = true;
        if (refused_status) {
            error = fmt::format("http status: {}", *refused_status);
        } else if (code != CURLE_OK) {
            error = describe(code, detail.data(), stall_timeout, std::chrono::steady_clock::now() - last_arrival);
        } else if (!status_checked) {
            // A reply without a body never reached on_body.
            long status = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (!is_success_status(status)) error = fmt::format("http status: {}", status);
        }
    }

    // Runs the transfer until body bytes are pending or it has ended.
    void pump() {
        // Loops only while every pending byte has been read; clearing first keeps pending from
        // growing across performs.
        while (pending_offset == pending.size() && !finished) {
            pending.clear();
            pending_offset = 0;
            int running = 0;
            if (auto mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
                finished = true;
                error = fmt::format("download failed: {}", curl_multi_strerror(mc));
                return;
            }
            if (running == 0) {
                int queued = 0;
                CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
                // A finished transfer with no done message counts as CURLE_OK, leaving finish to
                // judge the status.
                finish(message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK);
                return;
            }
            // Returns as soon as this perform delivered bytes, without waiting on the sockets.
            if (!pending.empty()) return;
            if (auto mc = curl_multi_poll(multi.get(), nullptr, 0, POLL_TIMEOUT_MS, nullptr); mc != CURLM_OK) {
                finished = true;
                error = fmt::format("download failed: {}", curl_multi_strerror(mc));
                return;
            }
        }
    }
};

HttpStream::HttpStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpStream::HttpStream(HttpStream&&) noexcept = default;
HttpStream& HttpStream::operator=(HttpStream&&) noexcept = default;
HttpStream::~HttpStream() = default;

// Runs pump once, so the first body bytes or the transfer's end are reached before the stream is
// returned.
std::expected<HttpStream, std::string> HttpStream::open(std::string_view url, const DownloadHooks& hooks) {
    init_curl_once();
    auto transfer = std::make_unique<Transfer>();
    transfer->url = std::string(url);
    if (auto failure = transfer->configure(hooks)) return std::unexpected(std::move(*failure));
    transfer->pump();
    // An error found during that first pump fails open, even if some body bytes had arrived.
    if (transfer->error) return std::unexpected(*transfer->error);
    return HttpStream(std::move(transfer));
}

std::expected<std::size_t, std::string> HttpStream::read(std::span<std::byte> buffer) {
    auto& t = *transfer_;
    t.pump();
    if (t.pending_offset < t.pending.size()) {
        // One read hands out at most the buffer's size and at most what is pending, so it may
        // return less than both.
        const std::size_t count = std::min(buffer.size(), t.pending.size() - t.pending_offset);
        std::memcpy(buffer.data(), t.pending.data() + t.pending_offset, count);
        t.pending_offset += count;
        return count;
    }
    // The error is reported only after every pending byte is read, so bytes that arrived before a
    // failure are still delivered; zero means a complete body.
    if (t.error) return std::unexpected(*t.error);
    return 0;
}

}  // namespace sorvantel
