#include "base/output_file.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <windows.h>

#include "base/os_error.hpp"
#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"

namespace sorvantel {

using windows::last_error_text;

struct OutputFile::Held {
    windows::UniqueHandle file;
};

OutputFile::OutputFile(std::unique_ptr<Held> held) : held_(std::move(held)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    // Opened as the link itself, so a link there is refused below rather than written through.
    auto held = std::make_unique<Held>(windows::file_handle(CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!held->file) return std::unexpected(last_error_text());
    const HANDLE file = held->file.get();
    OutputFile opened(std::move(held));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return std::unexpected(last_error_text());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::unexpected(os_error_text(ERROR_CANT_ACCESS_FILE));
    if (!SetEndOfFile(file)) return std::unexpected(last_error_text());
    return opened;
}

std::expected<void, std::string> OutputFile::write(std::span<const std::byte> data) {
    while (!data.empty()) {
        // WriteFile takes at most 4 GiB at a time.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(held_->file.get(), data.data(), chunk, &written, nullptr))
            return std::unexpected(last_error_text());
        data = data.subspan(written);
    }
    return {};
}

std::expected<void, std::string> OutputFile::close() {
    if (!windows::close_now(held_->file)) return std::unexpected(last_error_text());
    return {};
}

}  // namespace sorvantel
