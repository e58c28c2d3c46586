#pragma once

// A file written from start to end as its bytes arrive: output_file_posix.cpp
// and output_file_windows.cpp are its two forms.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace sorvantel {

class OutputFile {
public:
    // Creates `path` or truncates the file there (mode 0644 before the umask
    // on POSIX); a symbolic link there is not followed but refused. Errors are
    // the system's texts.
    static std::expected<OutputFile, std::string> create(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    std::expected<void, std::string> write(std::span<const std::byte> data);
    // Closes now: a delayed write can still fail here (a full disk over NFS).
    std::expected<void, std::string> close();

private:
    // A file descriptor, or a Windows HANDLE.
    using Handle = std::intptr_t;
    static constexpr Handle NONE = -1;
    explicit OutputFile(Handle handle) : handle_(handle) {}
    Handle handle_;
};

}  // namespace sorvantel
