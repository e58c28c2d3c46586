#include "base/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"

namespace sorvantel {

constexpr mode_t OUTPUT_FILE_MODE = 0644;

struct OutputFile::Held {
    FileDescriptor fd;
};

OutputFile::OutputFile(std::unique_ptr<Held> held) : held_(std::move(held)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, OUTPUT_FILE_MODE);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return OutputFile(std::make_unique<Held>(FileDescriptor(fd)));
}

std::expected<void, std::string> OutputFile::write(std::span<const std::byte> data) {
    if (!write_all(held_->fd.get(), data)) return std::unexpected(os_error_text(errno));
    return {};
}

std::expected<void, std::string> OutputFile::close() {
    if (held_->fd.close() != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace sorvantel
