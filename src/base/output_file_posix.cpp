#include "base/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"

namespace sorvantel {

constexpr mode_t OUTPUT_FILE_MODE = 0644;

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, OUTPUT_FILE_MODE);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return OutputFile(fd);
}

OutputFile::~OutputFile() { (void)close(); }

std::expected<void, std::string> OutputFile::write(std::span<const std::byte> data) {
    if (!write_all(static_cast<int>(handle_), data)) return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<void, std::string> OutputFile::close() {
    if (FileDescriptor(static_cast<int>(std::exchange(handle_, NONE))).close() != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace sorvantel
