#include "webview2_standin/standin_channel.hpp"

#include <random>
#include <stdexcept>

namespace sorvantel::testing {
namespace {

// 64 KiB is used for both pipe buffers and for the reader's read buffer.
constexpr DWORD PIPE_BUFFER = 1 << 16;

HANDLE make_pipe(const std::string& name, DWORD direction) {
    const std::string path = "\\\\.\\pipe\\" + name;
    // FILE_FLAG_FIRST_PIPE_INSTANCE together with a limit of one instance makes creation fail if a
    // pipe with this name already exists, so the constructor throws instead of sharing another
    // channel's pipe.
    const HANDLE pipe = CreateNamedPipeA(path.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, PIPE_BUFFER, PIPE_BUFFER,
                                         0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make the pipe " + path);
    return pipe;
}

class Event {
public:
    // Manual-reset and initially unsignalled, as GetOverlappedResult and the waits in finish
    // require.
    Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (handle_ == nullptr) throw std::runtime_error("cannot make an event");
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { CloseHandle(handle_); }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Waits for one overlapped operation on `pipe`, or for `stop`; the bytes it
// moved, nothing when it failed or was stopped.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop) {
    // A TRUE started means the operation has already completed, so it goes straight to the
    // non-waiting GetOverlappedResult below.
    if (!started) {
        const DWORD error = GetLastError();
        // ConnectNamedPipe reports ERROR_PIPE_CONNECTED when the client connected before the call;
        // that counts as success with zero bytes moved.
        if (error == ERROR_PIPE_CONNECTED) return 0;
        if (error != ERROR_IO_PENDING) return std::nullopt;
        const HANDLE waits[] = {overlapped.hEvent, stop};
        // Any result other than the operation's own event, such as stop being set or the wait
        // failing, cancels the I/O.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            DWORD ignored = 0;
            // Waiting for the cancelled operation to finish keeps the kernel from using the
            // caller's OVERLAPPED and event after this function returns.
            GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
            return std::nullopt;
        }
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return std::nullopt;
    return moved;
}

bool connect(HANDLE pipe, HANDLE stop) {
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    // In overlapped mode ConnectNamedPipe normally returns FALSE with ERROR_IO_PENDING, and finish
    // reads that error.
    return finish(pipe, overlapped, ConnectNamedPipe(pipe, &overlapped), stop).has_value();
}

}  // namespace

WebView2Standin::WebView2Standin() {
    std::random_device random;
    // Two random_device values make the name unique per channel; if the name is already taken,
    // make_pipe throws.
    name_ = "sorvantel-webview2-standin-" + std::to_string(random()) + "-" + std::to_string(random());
    records_pipe_ = make_pipe(name_ + ".records", PIPE_ACCESS_INBOUND);
    commands_pipe_ = make_pipe(name_ + ".commands", PIPE_ACCESS_OUTBOUND);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) throw std::runtime_error("cannot make an event");
    // The reader starts last, after every handle it uses exists.
    reader_ = std::thread([this] { read_records(); });
}

WebView2Standin::~WebView2Standin() {
    // stop_ is set before the join so a reader blocked in a connect or a read returns.
    SetEvent(stop_);
    reader_.join();
    CloseHandle(stop_);
    CloseHandle(records_pipe_);
    CloseHandle(commands_pipe_);
}

void WebView2Standin::read_records() {
    // The stand-in connects to the records first, then to the commands.
    if (!connect(records_pipe_, stop_) || !connect(commands_pipe_, stop_)) return;
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
    }
    Event done;
    std::string pending;
    // The 64 KiB buffer lives on the reader thread's stack.
    char buffer[PIPE_BUFFER];
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        // The event is manual-reset, so it is cleared before each read; otherwise the previous
        // completion would end the next wait at once.
        ResetEvent(done.get());
        const auto got =
            finish(records_pipe_, overlapped, ReadFile(records_pipe_, buffer, sizeof buffer, nullptr, &overlapped), stop_);
        // A missing count (stopped, or the pipe broke) and a zero-byte read both end the loop.
        if (!got || *got == 0) break;
        pending.append(buffer, *got);
        // The lock is held across the whole split, so find and records see every line from one
        // read together.
        std::lock_guard lock(mutex_);
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            auto record = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            // An unparsable line is kept as an "unreadable" record holding the raw text, so a test
            // can see it instead of losing it.
            if (record.is_discarded()) record = {{"record", "unreadable"}, {"line", pending.substr(0, end)}};
            records_.push_back(std::move(record));
            pending.erase(0, end + 1);
        }
    }
    std::lock_guard lock(mutex_);
    // After this, send returns false.
    connected_ = false;
}

std::optional<WebView2Standin::Found> WebView2Standin::find(std::string_view kind, std::size_t from) const {
    std::lock_guard lock(mutex_);
    for (std::size_t index = from; index < records_.size(); ++index) {
        // value gives "" when a record has no "record" key. The returned index lets a caller
        // continue the search: find("script", found->index + 1) gives the next one.
        if (records_[index].value("record", "") == kind) return Found{index, records_[index]};
    }
    return std::nullopt;
}

std::vector<nlohmann::json> WebView2Standin::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while the reader keeps adding
    // records.
    return records_;
}

std::vector<nlohmann::json> WebView2Standin::records(std::string_view kind) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> found;
    for (const auto& record : records_) {
        if (record.value("record", "") == kind) found.push_back(record);
    }
    return found;
}

bool WebView2Standin::send(const nlohmann::json& command) {
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return false;
    }
    const std::string line = command.dump() + "\n";
    // send_mutex_ keeps concurrent senders' lines from interleaving, and being separate from
    // mutex_ it does not block the reader while a write waits.
    std::lock_guard lock(send_mutex_);
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    const auto written =
        finish(commands_pipe_, overlapped,
               WriteFile(commands_pipe_, line.data(), static_cast<DWORD>(line.size()), nullptr, &overlapped), stop_);
    // true only when the whole line was written in one operation.
    return written && *written == line.size();
}

}  // namespace sorvantel::testing
