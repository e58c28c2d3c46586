#include "base/output_file.hpp"

#include <algorithm>

#include <windows.h>

#include "base/os_error.hpp"
#include "base/windows/error_text.hpp"

namespace sorvantel {
namespace {

using windows::last_error_text;

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    // Opened as the link itself, so a link there is refused below rather than written through.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
    OutputFile opened(reinterpret_cast<Handle>(file));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return std::unexpected(last_error_text());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::unexpected(os_error_text(ERROR_CANT_ACCESS_FILE));
    if (!SetEndOfFile(file)) return std::unexpected(last_error_text());
    return opened;
}

OutputFile::~OutputFile() { (void)close(); }

std::expected<void, std::string> OutputFile::write(std::span<const std::byte> data) {
    while (!data.empty()) {
        // WriteFile takes at most 4 GiB at a time.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), data.data(), chunk, &written, nullptr)) return std::unexpected(last_error_text());
        data = data.subspan(written);
    }
    return {};
}

std::expected<void, std::string> OutputFile::close() {
    const Handle handle = std::exchange(handle_, NONE);
    if (handle != NONE && !CloseHandle(handle_of(handle))) return std::unexpected(last_error_text());
    return {};
}

}  // namespace sorvantel
