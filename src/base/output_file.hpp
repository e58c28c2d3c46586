#pragma once

// A file written from start to end as its bytes arrive: output_file_posix.cpp
// and output_file_windows.cpp are its two forms.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace sorvantel {

class OutputFile {
public:
    // Creates `path` or truncates the file there (mode 0644 before the umask
    // on POSIX); a symbolic link there is not followed but refused. Errors are
    // the system's texts.
    static std::expected<OutputFile, std::string> create(const std::filesystem::path& path);

    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    std::expected<void, std::string> write(std::span<const std::byte> data);
    // Closes now: a delayed write can still fail here (a full disk over NFS).
    std::expected<void, std::string> close();

private:
    // Each system's own: the file descriptor on POSIX, the file's handle on Windows.
    struct Held;
    explicit OutputFile(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace sorvantel
