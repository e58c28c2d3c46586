// Stands in for the desktop's handler of a link scheme: writes the command
// line it was started with, less its own path, to the file that
// SORVANTEL_URL_RECORD names (whole, by a rename).
#include <string>

#include <windows.h>

int wmain() {
    wchar_t record[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"SORVANTEL_URL_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::wstring line = ::GetCommandLineW();
    // The registered command puts the handler's path in quotes first.
    const auto end = line.find(L'"', 1);
    std::wstring rest = end == std::wstring::npos ? line : line.substr(end + 1);
    if (rest.starts_with(L' ')) rest.erase(0, 1);

    const std::wstring partial = std::wstring(record) + L".partial";
    HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, rest.data(), static_cast<DWORD>(rest.size() * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(file);
    return ok && ::MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
