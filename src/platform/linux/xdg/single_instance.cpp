/*
 * Keeps one running copy per user and X display, using a lock file and a Unix socket in the
 * runtime folder. claim_instance takes an exclusive flock. The winner binds the socket and returns
 * a SocketClaim; its serve starts a detached thread that accepts connections and calls on_show for
 * each valid request. A start that finds the lock taken connects instead, sends the request and
 * waits for the reply, retrying while the holder is not yet listening. The Listener shared by the
 * claim and its thread keeps lock and socket open until both have let go.
 */
#include "platform/linux/xdg/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"

namespace sorvantel::platform::xdg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view SHOW_REQUEST = "show\n";
constexpr std::string_view SHOWN_REPLY = "ok\n";
// The running copy may itself be starting: it takes the lock before it
// listens, and it answers once its window exists.
constexpr auto ANSWER_LIMIT = 10s;
constexpr auto CONNECT_RETRY = 50ms;
// How long the running copy waits for a request on a connection it accepted.
constexpr timeval REQUEST_LIMIT{.tv_sec = 2, .tv_usec = 0};
constexpr int LISTEN_BACKLOG = 8;

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
std::string last_os_error(std::string_view what) { return fmt::format("{}: {}", what, os_error_text(errno)); }

// An empty or relative value counts as unset.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || fs::path(value).is_relative()) return std::nullopt;
    return fs::path(value);
}

// The user's runtime folder, or their cache folder where a session has none.
std::expected<fs::path, std::string> runtime_dir() {
    // XDG_RUNTIME_DIR is used as it stands and not created. The cache fallback is created, for
    // example /home/a/.cache when only HOME=/home/a is set.
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
    std::optional<fs::path> cache = absolute_env("XDG_CACHE_HOME");
    if (!cache) {
        if (auto home = absolute_env("HOME")) cache = *home / ".cache";
    }
    if (!cache) return std::unexpected(std::string("cannot find the runtime folder: HOME is not set"));
    std::error_code ec;
    fs::create_directories(*cache, ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", cache->string(), os_error_text(ec)));
    return *cache;
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must hold the text plus its terminating NUL, so the length must be strictly
    // smaller. On Linux sun_path is 108 bytes, so a 108-character path is refused.
    if (text.size() >= sizeof(address.sun_path))
        return std::unexpected(fmt::format("the socket path {} is too long", text));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool write_text(int fd, std::string_view text) {
    return write_all(fd, std::as_bytes(std::span(text.data(), text.size())));
}

// Reads up to a line feed, at most `limit` bytes; what came, maybe cut short.
std::string read_line(int fd, std::size_t limit) {
    // Bytes are read one at a time so nothing beyond the line is consumed. End of stream, an error
    // or a receive timeout ends the read early and returns the partial text. Longer input is cut
    // at the limit and then fails the caller's comparison.
    std::string line;
    char c = 0;
    while (line.size() < limit) {
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) break;
        line += c;
        if (c == '\n') break;
    }
    return line;
}

// Shared by the claim and its listening thread, so the socket stays open for
// as long as either uses it.
struct Listener {
    // As long as the Listener lives, this descriptor stays open and the flock stays held.
    FileDescriptor lock;
    FileDescriptor socket;
};

void answer(int connection, uid_t owner, const std::function<void()>& on_show) {
    // Only the user's own starts may ask, though the folder is theirs alone.
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED gives the credentials of the connecting process. A failed query or another
    // user's uid just ends the exchange; the caller closes the connection.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != owner) return;
    (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &REQUEST_LIMIT, sizeof(REQUEST_LIMIT));
    // The limit is the request's own 5 bytes, and only the exact text "show\n" is accepted.
    if (read_line(connection, SHOW_REQUEST.size()) != SHOW_REQUEST) return;
    // on_show runs on the listening thread before the reply, so a received "ok" means the show
    // request has already been handled.
    on_show();
    (void)write_text(connection, SHOWN_REPLY);
}

class SocketClaim final : public InstanceClaim {
public:
    explicit SocketClaim(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
    // Shutting the socket down makes the blocked accept4 fail; the thread then returns and drops
    // its copy of the Listener. A claim made without a display has no listener and skips this.
    ~SocketClaim() override {
        // Wakes the listening thread, which then lets go of the socket.
        if (listener_) (void)::shutdown(listener_->socket.get(), SHUT_RDWR);
    }
    SocketClaim(const SocketClaim&) = delete;
    SocketClaim& operator=(const SocketClaim&) = delete;

    std::expected<void, std::string> serve(std::function<void()> on_show) override {
        if (!listener_) return {};
        // The lambda holds its own copy of the shared_ptr, so the Listener outlives the claim
        // while the thread runs. The effective uid is read once, here. serve on a claim with no
        // listener succeeds and starts nothing.
        auto started = start_detached([listener = listener_, on_show = std::move(on_show), owner = ::geteuid()] {
            for (;;) {
                const int connection = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) {
                    // Interrupted and aborted accepts are retried. Any other error, including the
                    // one caused by the destructor's shutdown, ends the thread.
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                // Closes the connection at the end of each pass, whether or not answer replied.
                const FileDescriptor held(connection);
                answer(connection, owner, on_show);
            }
        });
        if (!started)
            return std::unexpected(fmt::format("cannot start the thread that answers later starts: {}", started.error()));
        return {};
    }

private:
    std::shared_ptr<Listener> listener_;  // none without a display
};

std::expected<std::unique_ptr<InstanceClaim>, std::string> listen_at(FileDescriptor lock, const fs::path& path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    // A socket left by a copy that ended without removing it; we hold the lock.
    (void)::unlink(path.c_str());
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::unexpected(last_os_error("cannot create a socket"));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::unexpected(last_os_error("cannot create " + path.string()));
    if (::listen(socket.get(), LISTEN_BACKLOG) != 0)
        return std::unexpected(last_os_error("cannot listen on " + path.string()));
    // The Listener takes ownership of both the lock and the socket; from here on their lifetime
    // follows the claim and the serving thread.
    return std::make_unique<SocketClaim>(
        std::make_shared<Listener>(Listener{.lock = std::move(lock), .socket = std::move(socket)}));
}

std::expected<void, std::string> ask_to_show(const fs::path& path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    // The 10-second deadline bounds the connect retries; the reply has its own receive timeout of
    // the same length.
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_LIMIT;
    for (;;) {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket.get() < 0) return std::unexpected(last_os_error("cannot create a socket"));
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
            // A reply other than "ok\n", or none before the timeout, is reported as a running copy
            // that does not answer.
            const timeval limit{.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(ANSWER_LIMIT).count(),
                                .tv_usec = 0};
            (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            if (write_text(socket.get(), SHOW_REQUEST) && read_line(socket.get(), SHOWN_REPLY.size()) == SHOWN_REPLY)
                return {};
            return std::unexpected(std::string("Sorvantel is already running but does not answer"));
        }
        // Refused or missing: the running copy has the lock but is not listening yet.
        if ((errno != ECONNREFUSED && errno != ENOENT) || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(last_os_error("Sorvantel is already running but cannot be reached"));
        std::this_thread::sleep_for(CONNECT_RETRY);
    }
}

}  // namespace

std::string display_key(std::string_view display) {
    std::string key(display);
    for (char& c : key) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-';
        if (!kept) c = '_';
    }
    return key;
}

std::expected<InstanceCheck, std::string> claim_instance() {
    const char* display = std::getenv("DISPLAY");
    // Without DISPLAY the claim has no listener, so its serve does nothing.
    if (display == nullptr || *display == '\0') return std::make_unique<SocketClaim>(nullptr);
    auto dir = runtime_dir();
    if (!dir) return std::unexpected(dir.error());
    const std::string base = "sorvantel-" + display_key(display);
    const fs::path lock_path = *dir / (base + ".lock");
    // O_NOFOLLOW refuses a symbolic link at the lock path, and mode 0600 limits a newly created
    // file to its owner. The lock file is created if missing and never deleted here.
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return std::unexpected(last_os_error("cannot open " + lock_path.string()));
    // Held until the process ends, however it ends.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        auto claim = listen_at(std::move(lock), *dir / (base + ".socket"));
        if (!claim) return std::unexpected(claim.error());
        return InstanceCheck{std::move(*claim)};
    }
    // Lock errors other than contention are reported, not taken as a sign that another copy is
    // running.
    if (errno != EWOULDBLOCK) return std::unexpected(last_os_error("cannot lock " + lock_path.string()));
    // If the running copy cannot be reached, this start fails with that error instead of going on
    // as a second copy.
    if (auto shown = ask_to_show(*dir / (base + ".socket")); !shown) return std::unexpected(shown.error());
    return AlreadyRunning{};
}

}  // namespace sorvantel::platform::xdg
