#include "support/run_program.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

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
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
        value = nullptr;
    }
};

// A pipe whose one end the child inherits.
void make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end.value, &write_end.value, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(child_reads ? write_end.value : read_end.value, HANDLE_FLAG_INHERIT, 0);
}

void read_all(HANDLE pipe, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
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

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    make_pipe(in_read, in_write, true);
    make_pipe(out_read, out_write, false);
    make_pipe(err_read, err_write, false);

    const PROCESS_INFORMATION process = start_child(argv, options, in_read.value, out_write.value, err_write.value);
    Handle process_handle, thread_handle;
    process_handle.value = process.hProcess;
    thread_handle.value = process.hThread;
    // Only the child holds its ends now, so each pipe ends when the child does.
    in_read.reset();
    out_write.reset();
    err_write.reset();

    ProgramResult result;
    std::thread out_reader(read_all, out_read.value, std::ref(result.out));
    std::thread err_reader(read_all, err_read.value, std::ref(result.err));
    std::thread writer([&] {
        DWORD written = 0;
        for (std::size_t at = 0; at < options.input.size(); at += written) {
            if (!WriteFile(in_write.value, options.input.data() + at, static_cast<DWORD>(options.input.size() - at),
                           &written, nullptr))
                break;
        }
        in_write.reset();
    });

    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout.count()));
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    writer.join();
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    result.exit_code = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    return result;
}

struct RunningProgram::Process {
    Handle process;
    Handle out_read;
    Handle err_read;
    mutable std::mutex mutex;
    std::string out;
    std::string err;
    std::thread out_reader;
    std::thread err_reader;

    void read(HANDLE pipe, std::string& into) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard lock(mutex);
            into.append(buffer, got);
        }
    }
};

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const ProgramOptions& options)
    : process_(std::make_unique<Process>()) {
    Handle in_read, in_write, out_write, err_write;
    make_pipe(in_read, in_write, true);
    make_pipe(process_->out_read, out_write, false);
    make_pipe(process_->err_read, err_write, false);
    const PROCESS_INFORMATION started = start_child(argv, options, in_read.value, out_write.value, err_write.value);
    process_->process.value = started.hProcess;
    CloseHandle(started.hThread);
    // Its standard input is empty; only the child holds its output ends now.
    Process& process = *process_;
    process.out_reader = std::thread([&process] { process.read(process.out_read.value, process.out); });
    process.err_reader = std::thread([&process] { process.read(process.err_read.value, process.err); });
}

RunningProgram::~RunningProgram() {
    if (WaitForSingleObject(process_->process.value, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_->process.value, 1);
        WaitForSingleObject(process_->process.value, INFINITE);
    }
    process_->out_reader.join();
    process_->err_reader.join();
}

std::optional<int> RunningProgram::wait_for_exit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_->process.value, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_->process.value, &code)) return -1;
    return static_cast<int>(code);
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
