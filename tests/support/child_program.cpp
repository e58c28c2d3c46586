// A program for the tests of run_program under Wine, doing on its first start
// and on every later one what it is told:
//   child_program STARTS FIRST LATER
// STARTS is a file that gets a line at each start; FIRST and LATER are one of
//   prints            writes "ran" and ends with 0
//   silent-success    ends with 0 and writes nothing
//   silent-failure    ends with 3 and writes nothing
//   silent-hang       writes nothing and never ends
//   prints-then-hangs writes "running" and never ends
//   hands-on:NAME     starts "child_program - linger:NAME linger:NAME" with
//                     its own standard handles, writes "handed on" and ends
//   linger:NAME       sets the event NAME-up, then waits for the event NAME,
//                     at most 30 s; writes "nobody ended me" on standard
//                     error when it was not set
#include <cstdio>
#include <string>

#include <windows.h>

namespace {

void write(DWORD stream, const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), text, static_cast<DWORD>(std::string(text).size()), &written, nullptr);
}

int count_start(const char* file) {
    if (std::string(file) == "-") return 1;
    FILE* starts = std::fopen(file, "a+");
    if (starts == nullptr) return 0;
    std::fputs("start\n", starts);
    std::rewind(starts);
    int count = 0;
    for (int c = 0; (c = std::fgetc(starts)) != EOF;) count += c == '\n';
    std::fclose(starts);
    return count;
}

int hand_on(const std::string& event) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"child_program - linger:" + std::wstring(event.begin(), event.end()) + L" linger:" +
                        std::wstring(event.begin(), event.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) return 4;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    write(STD_OUTPUT_HANDLE, "handed on\n");
    return 0;
}

int stay_until(const std::string& event) {
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    SetEvent(CreateEventA(nullptr, TRUE, FALSE, (event + "-up").c_str()));
    if (WaitForSingleObject(ended, 30000) != WAIT_OBJECT_0) write(STD_ERROR_HANDLE, "nobody ended me\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string behaviour = count_start(argv[1]) == 1 ? argv[2] : argv[3];
    if (behaviour == "prints") write(STD_OUTPUT_HANDLE, "ran\n");
    if (behaviour == "silent-failure") return 3;
    if (behaviour == "silent-hang") Sleep(INFINITE);
    if (behaviour == "prints-then-hangs") {
        write(STD_OUTPUT_HANDLE, "running\n");
        Sleep(INFINITE);
    }
    if (behaviour.starts_with("hands-on:")) return hand_on(behaviour.substr(9));
    if (behaviour.starts_with("linger:")) return stay_until(behaviour.substr(7));
    return 0;
}
