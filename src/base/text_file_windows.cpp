#include "base/text_file.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>

#include <windows.h>

#include "base/os_error.hpp"
#include "base/text_file_shared.hpp"
#include "base/windows/handle.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

using windows::file_handle;
using windows::UniqueHandle;

constexpr std::wstring_view TEMP_INFIX = L".tmp-";
constexpr std::size_t UNIQUE_LENGTH = 6;
constexpr std::wstring_view UNIQUE_CHARACTERS = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Six random characters from 62 collide with another temporary of the same
// file only by rare chance; a handful of tries gets past it.
constexpr int CREATE_ATTEMPTS = 8;

std::wstring temporary_prefix(const fs::path& name) { return L"." + name.native() + std::wstring(TEMP_INFIX); }

// A temporary ".NAME.tmp-XXXXXX" beside the file. Its handle shares nothing
// but deletion: while it is open no cleaner can open it, and it can still be
// renamed over the file.
struct Temporary {
    UniqueHandle handle;
    fs::path path;
};

std::expected<Temporary, DWORD> create_temporary(const fs::path& folder, const fs::path& name) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, UNIQUE_CHARACTERS.size() - 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::wstring file = temporary_prefix(name);
        for (std::size_t i = 0; i < UNIQUE_LENGTH; ++i) file += UNIQUE_CHARACTERS[pick(random)];
        fs::path path = folder / file;
        auto handle = file_handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle) return Temporary{std::move(handle), std::move(path)};
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return std::unexpected(error);
}

// Removes the temporaries of NAME that no save holds open: what saves killed
// half-way left behind. Opening one alone, with deletion on close, fails while
// a save has it open.
void remove_stale_temporaries(const fs::path& folder, const fs::path& name) {
    const std::wstring prefix = temporary_prefix(name);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring file = it->path().filename().native();
        if (!file.starts_with(prefix) || file.size() != prefix.size() + UNIQUE_LENGTH) continue;
        (void)file_handle(CreateFileW(it->path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
}

bool write_all(HANDLE handle, std::string_view contents) {
    while (!contents.empty()) {
        // WriteFile takes at most 4 GiB at a time.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(handle, contents.data(), chunk, &written, nullptr)) return false;
        contents.remove_prefix(written);
    }
    return true;
}

// Overwrites the existing regular file `target` in place; `refused` is why
// the temporary file could not be made, reported when there is no file.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view contents, DWORD refused) {
    auto file = file_handle(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return std::unexpected(os_error_text(static_cast<int>(error == ERROR_FILE_NOT_FOUND ? refused : error)));
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(os_error_text(static_cast<int>(refused)));
    if (!write_all(file.get(), contents) || !SetEndOfFile(file.get()) || !FlushFileBuffers(file.get()))
        return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    return {};
}

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
    // A folder cannot be opened this way; pipes and devices are refused below.
    constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    auto file = file_handle(
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uintmax_t>(size.QuadPart) > MAX_TEXT_FILE_BYTES)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) return text;
        // The file may grow while it is read.
        if (text.size() + got > MAX_TEXT_FILE_BYTES) return std::nullopt;
        text.append(buffer, got);
    }
}

// Windows files have no mode bits: a new file takes the permissions of its
// folder (the data folder is the user's own), so `new_file_mode` has no use.
std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view contents,
                                                         mode_t /*new_file_mode*/) {
    const std::shared_lock writing(file_writes());
    auto target = final_target(path);
    if (!target) return std::unexpected(target.error());
    const fs::path folder = target->has_parent_path() ? target->parent_path() : fs::path(".");
    const fs::path name = target->filename();

    remove_stale_temporaries(folder, name);
    auto temp = create_temporary(folder, name);
    if (!temp) {
        // A folder that refuses new files may still let the file itself be
        // written: losing the atomic step beats losing the change.
        if (temp.error() == ERROR_ACCESS_DENIED) return write_in_place(*target, contents, temp.error());
        return std::unexpected(os_error_text(static_cast<int>(temp.error())));
    }

    auto fail = [&]() -> std::expected<void, std::string> {
        const DWORD error = GetLastError();
        temp->handle.reset();
        DeleteFileW(temp->path.c_str());
        return std::unexpected(os_error_text(static_cast<int>(error)));
    };
    if (!write_all(temp->handle.get(), contents) || !FlushFileBuffers(temp->handle.get())) return fail();
    // Renamed while still open, so that no other save takes it for a leftover;
    // write-through makes the rename itself durable before it returns.
    if (!MoveFileExW(temp->path.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail();
    return {};
}

}  // namespace sorvantel
