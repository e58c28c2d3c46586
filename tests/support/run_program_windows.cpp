#include "support/run_program.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <windows.h>

#include "base/windows/wide_text.hpp"

namespace sorvantel::testing {
namespace {

std::wstring wide(const std::string& text) {
    auto converted = windows::to_wide(text);
    if (!converted) throw std::runtime_error("not UTF-8: " + text);
    return *converted;
}

// One argument as the C runtime's parser of a command line reads it back:
// quotes around it when it holds a blank or a quote, or is empty; a quote
// inside escaped with a backslash, and the backslashes before a quote (or
// before the closing quote) doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Windows wants the block sorted by name, without regard to case.
std::wstring environment_block(const ProgramOptions& options) {
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, NoCase> vars;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(GetEnvironmentStringsW(),
                                                                                &FreeEnvironmentStringsW);
    for (const wchar_t* entry = strings.get(); entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Entries such as "=C:=C:\dir" name a drive's current folder.
        const auto eq = text.find(L'=', 1);
        if (eq != std::wstring_view::npos) vars[std::wstring(text.substr(0, eq))] = std::wstring(text.substr(eq + 1));
    }
    for (const auto& [name, value] : options.env) {
        if (value) vars[wide(name)] = wide(*value);
        else vars.erase(wide(name));
    }
    std::wstring block;
    for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
    block += L'\0';
    return block;
}

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : value(handle) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
        value = nullptr;
    }
};

// How long a killed program is given to be gone.
constexpr DWORD KILL_LIMIT_MS = 10000;

// A pipe between the test and a child. The test's end is overlapped, so that
// a read or a write can be given up: a program may hand its standard handles
// on to a process that outlives it (under Wine, the first program of a
// session that needs a desktop hands its standard error to explorer.exe,
// which stays for the session), and then its pipes never end.
struct ChildPipe {
    Handle ours;
    Handle childs;
};

ChildPipe make_pipe(bool child_reads) {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\sorvantel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++serial);
    constexpr DWORD BUFFER = 65536;
    ChildPipe pipe;
    pipe.ours.value = CreateNamedPipeW(
        name.c_str(), (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                          FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, BUFFER, BUFFER, 0, nullptr);
    if (pipe.ours.value == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    pipe.childs.value = CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    if (pipe.childs.value == INVALID_HANDLE_VALUE) throw std::runtime_error("the pipe's other end cannot be opened");
    return pipe;
}

// One read or write on our end of a pipe, given up once `stop` is set first:
// the bytes moved, nothing at the pipe's end or when given up.
std::optional<DWORD> transfer(HANDLE pipe, bool reading, void* data, DWORD size, HANDLE stop) {
    const Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (done.value == nullptr) return std::nullopt;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.value;
    const BOOL started = reading ? ReadFile(pipe, data, size, nullptr, &overlapped)
                                 : WriteFile(pipe, data, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    // Of two events set at once the first counts: a transfer done is kept.
    const std::array<HANDLE, 2> events{done.value, stop};
    if (WaitForMultipleObjects(2, events.data(), FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(pipe, &overlapped);
    DWORD moved = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) return std::nullopt;
    return moved;
}

// Reads the pipe into `into` until its end, or until `stop` (set once the
// program has ended) and what the program left in the pipe has been read.
void collect(HANDLE pipe, HANDLE stop, std::mutex& mutex, std::string& into) {
    std::array<char, 4096> buffer{};
    const auto keep = [&](DWORD got) {
        const std::lock_guard lock(mutex);
        into.append(buffer.data(), got);
    };
    while (const auto got = transfer(pipe, true, buffer.data(), static_cast<DWORD>(buffer.size()), stop)) keep(*got);
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        const auto got = transfer(pipe, true, buffer.data(), std::min(waiting, static_cast<DWORD>(buffer.size())), stop);
        if (!got) break;
        keep(*got);
    }
}

// Writes `input` to the child's standard input, then ends it; gives up at `stop`.
void feed(ChildPipe& pipe, const std::string& input, HANDLE stop) {
    std::string left = input;
    while (!left.empty()) {
        const auto written = transfer(pipe.ours.value, false, left.data(), static_cast<DWORD>(left.size()), stop);
        if (!written || *written == 0) break;
        left.erase(0, *written);
    }
    pipe.ours.reset();
}

// Starts `argv` with the given ends of its standard pipes; throws when it cannot.
PROCESS_INFORMATION start_child(const std::vector<std::string>& argv, const ProgramOptions& options, HANDLE input,
                                HANDLE output, HANDLE error) {
    std::wstring command_line;
    for (const auto& arg : argv) append_argument(command_line, wide(arg));
    const std::wstring application = wide(argv.at(0));
    std::wstring environment = environment_block(options);
    const std::wstring cwd = options.cwd ? options.cwd->wstring() : std::wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), options.cwd ? cwd.c_str() : nullptr, &startup, &process)) {
        throw std::runtime_error("CreateProcessW " + argv[0] + " failed: error " + std::to_string(GetLastError()));
    }
    return process;
}

// A started program, the threads that move its standard streams, and the
// event that tells them the program has ended.
struct ChildProcess {
    Handle process;
    Handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ChildPipe input = make_pipe(true);
    ChildPipe output = make_pipe(false);
    ChildPipe error = make_pipe(false);
    mutable std::mutex mutex;
    std::string out;
    std::string err;
    std::thread writer;
    std::thread out_reader;
    std::thread err_reader;
    bool finished = false;

    ChildProcess(const std::vector<std::string>& argv, const ProgramOptions& options) {
        if (stop.value == nullptr) throw std::runtime_error("CreateEventW failed");
        const PROCESS_INFORMATION started =
            start_child(argv, options, input.childs.value, output.childs.value, error.childs.value);
        process.value = started.hProcess;
        CloseHandle(started.hThread);
        // Only the child holds its ends now, so each pipe ends when the child does.
        input.childs.reset();
        output.childs.reset();
        error.childs.reset();
        writer = std::thread([this, text = options.input] { feed(input, text, stop.value); });
        out_reader = std::thread([this] { collect(output.ours.value, stop.value, mutex, out); });
        err_reader = std::thread([this] { collect(error.ours.value, stop.value, mutex, err); });
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        if (!finished) {
            kill();
            finish();
        }
    }

    bool ended_within(DWORD limit_ms) const { return WaitForSingleObject(process.value, limit_ms) == WAIT_OBJECT_0; }

    // Kills the program if it still runs and gives it a while to be gone.
    void kill() {
        if (ended_within(0)) return;
        TerminateProcess(process.value, 1);
        (void)ended_within(KILL_LIMIT_MS);
    }

    // The program has ended (or could not be killed): the rest of its output
    // is read and the streams' threads end.
    void finish() {
        SetEvent(stop.value);
        writer.join();
        out_reader.join();
        err_reader.join();
        finished = true;
    }

    std::optional<int> exit_code() const {
        DWORD code = 0;
        if (!ended_within(0) || !GetExitCodeProcess(process.value, &code)) return std::nullopt;
        return static_cast<int>(code);
    }
};

struct Outcome {
    ProgramResult result;
    bool killed_at_limit = false;
};

Outcome run_once(const std::vector<std::string>& argv, const ProgramOptions& options) {
    ChildProcess running(argv, options);
    Outcome outcome;
    outcome.killed_at_limit = !running.ended_within(static_cast<DWORD>(options.timeout.count()));
    if (outcome.killed_at_limit) running.kill();
    running.finish();
    if (!outcome.killed_at_limit) outcome.result.exit_code = running.exit_code().value_or(-1);
    outcome.result.out = std::move(running.out);
    outcome.result.err = std::move(running.err);
    return outcome;
}

// Why Wine did not start the program, by what it did: nothing at all before
// its limit, or a failure before a word. Empty when it ran.
std::string not_started(const Outcome& outcome, const ProgramOptions& options) {
    const ProgramResult& result = outcome.result;
    if (!result.out.empty() || !result.err.empty()) return {};
    if (outcome.killed_at_limit) {
        return "no output within " + std::to_string(options.timeout.count() / 1000) + " s";
    }
    if (result.exit_code == 0) return {};
    const auto code = static_cast<DWORD>(result.exit_code);
    char text[16];
    std::snprintf(text, sizeof text, code > 0xFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
    return std::string("it ended with code ") + text + " before any output";
}

}  // namespace

struct RunningProgram::Process : ChildProcess {
    using ChildProcess::ChildProcess;
};

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
    Outcome outcome = run_once(argv, options);
    std::string why = not_started(outcome, options);
    if (why.empty()) return std::move(outcome.result);
    const std::string program = std::filesystem::path(argv.at(0)).filename().string();
    std::cerr << "run_program: Wine did not start " << program << " (" << why << "); trying once more\n";
    outcome = run_once(argv, options);
    outcome.result.not_started = not_started(outcome, options);
    if (!outcome.result.not_started.empty()) {
        std::cerr << "run_program: Wine did not start " << program << " again (" << outcome.result.not_started
                  << ")\n";
    }
    return std::move(outcome.result);
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const ProgramOptions& options)
    : process_(std::make_unique<Process>(argv, options)) {}

RunningProgram::~RunningProgram() = default;

std::optional<int> RunningProgram::wait_for_exit(std::chrono::milliseconds limit) {
    if (!process_->ended_within(static_cast<DWORD>(limit.count()))) return std::nullopt;
    if (!process_->finished) process_->finish();
    return process_->exit_code().value_or(-1);
}

std::string RunningProgram::out() const {
    std::lock_guard lock(process_->mutex);
    return process_->out;
}

std::string RunningProgram::err() const {
    std::lock_guard lock(process_->mutex);
    return process_->err;
}

}  // namespace sorvantel::testing
