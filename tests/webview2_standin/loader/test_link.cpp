/*
 * Opens the two named pipes the test already made, sends records as newline-ended JSON lines, and
 * reads the test's command lines on a detached thread of its own. connect must succeed before
 * write or read_commands is used; it opens the records pipe first and then the commands pipe. Once
 * read_commands has started, that thread owns the commands handle and closes it when reading ends,
 * so the destructor closes only the records handle.
 */
#include "test_link.hpp"

#include <thread>

namespace sorvantel::standin {
namespace {

// Share mode 0 with OPEN_EXISTING opens only a pipe the test has already created, and the call
// fails when there is none.
HANDLE open_pipe(const std::wstring& name, DWORD access) {
    return CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

TestLink::~TestLink() {
    if (records_ != INVALID_HANDLE_VALUE) CloseHandle(records_);
    // The command reader owns the other handle while it runs.
}

HRESULT TestLink::connect(const std::wstring& name) {
    const std::wstring prefix = L"\\\\.\\pipe\\" + name;
    records_ = open_pipe(prefix + L".records", GENERIC_WRITE);
    if (records_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    commands_ = open_pipe(prefix + L".commands", GENERIC_READ);
    // When only this second open fails, records_ stays open and the destructor closes it.
    if (commands_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

void TestLink::write(const nlohmann::json& record) {
    // With error_handler_t::replace, invalid UTF-8 in a field becomes U+FFFD instead of making
    // dump throw, so every record can still be sent.
    const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(write_mutex_);
    DWORD written = 0;
    // WriteFile may write only part of the line, so the loop resumes at the first unwritten byte;
    // if a write fails, the rest of the record is dropped without an error.
    for (std::size_t at = 0; at < line.size(); at += written) {
        if (!WriteFile(records_, line.data() + at, static_cast<DWORD>(line.size() - at), &written, nullptr)) return;
    }
}

void TestLink::read_commands(std::function<void(nlohmann::json)> on_command) {
    std::thread([pipe = commands_, on_command = std::move(on_command)] {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        // Reading stops when ReadFile fails or returns zero bytes, which is what happens once the
        // test closes its end.
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            // One read can hold several commands or only part of one; each complete line is handed
            // on, and any unfinished tail stays in pending for the next read.
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                // With exceptions off, an unparsable line becomes a discarded value, and that
                // value is still passed to on_command.
                auto command = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                on_command(std::move(command));
            }
        }
        CloseHandle(pipe);
    }).detach();
}

}  // namespace sorvantel::standin
