#include "models/tar_gz.hpp"

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "models/gunzip_stream.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr int FILE_MODE = 0644;  // the umask still applies
constexpr int FOLDER_MODE = 0755;

// Windows paths are UTF-16 and lose trailing dots and spaces of their names.
constexpr bool WINDOWS_PATHS = std::is_same_v<fs::path::value_type, wchar_t>;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive's "no system error" code, for failures of the stream itself.
constexpr int NOT_A_SYSTEM_ERROR = -1;

struct Source {
    explicit Source(ByteStream& s) : stream(s) {}
    ByteStream& stream;
    std::unique_ptr<std::array<std::byte, READ_CHUNK>> buffer = std::make_unique<std::array<std::byte, READ_CHUNK>>();
    std::optional<std::string> error;
};

la_ssize_t read_source(archive* a, void* context, const void** data) {
    auto& source = *static_cast<Source*>(context);
    auto count = source.stream.read(*source.buffer);
    if (!count) {
        source.error = count.error();
        archive_set_error(a, NOT_A_SYSTEM_ERROR, "%s", count.error().c_str());
        return -1;
    }
    *data = source.buffer->data();
    return static_cast<la_ssize_t>(*count);
}

// The entry's name in the system's form of a path: its bytes, or on Windows
// the UTF-16 libarchive makes of it.
fs::path entry_path(archive_entry* entry) {
    if constexpr (WINDOWS_PATHS) {
        const wchar_t* name = archive_entry_pathname_w(entry);
        return name != nullptr ? fs::path(name) : fs::path();
    } else {
        const char* name = archive_entry_pathname(entry);
        return name != nullptr ? fs::path(name) : fs::path();
    }
}

template <class Char>
void set_entry_path(archive_entry* entry, const Char* path) {
    if constexpr (std::is_same_v<Char, wchar_t>) archive_entry_copy_pathname_w(entry, path);
    else archive_entry_set_pathname(entry, path);
}

// Windows drops a name's trailing dots and spaces when it opens a path, so
// "..." or ".. " would climb like "..".
bool changes_when_opened(const fs::path& part) {
    const auto& name = part.native();
    return WINDOWS_PATHS && !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// The entry's path below the destination; none when it is absolute (on
// Windows also when it names a drive), has a ".." component or lies outside
// `folder`. Empty for the destination itself ("./"), which the archive may
// name before its folder.
std::optional<fs::path> safe_relative_path(const fs::path& name, const fs::path& folder) {
    if (name.empty() || name.has_root_name() || name.has_root_directory()) return std::nullopt;
    fs::path relative;
    for (const auto& part : name) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        if (changes_when_opened(part)) return std::nullopt;
        if (relative.empty() && part != folder) return std::nullopt;
        relative /= part;
    }
    return relative;
}

// libarchive's messages quote entry names, which come from the server.
std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? printable_name(text) : "damaged archive";
}

// A failure to write: the system's error when there is one (a full disk is
// "No space left on device (os error 28)"), else libarchive's text.
std::string write_error_text(archive* a) {
    if (int code = archive_errno(a); code > 0) return os_error_text(code);
    return archive_text(a);
}

}  // namespace

std::expected<void, std::string> unpack_tar_gz(ByteStream& stream, const fs::path& destination,
                                               std::string_view folder) {
    GunzipStream tar(stream);
    Source source(tar);
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected("could not start the archive reader");

    // The gzip layer is ours (it verifies checksums, which libarchive's does
    // not); libarchive sees only the tar stream.
    if (archive_read_support_format_tar(reader.get()) != ARCHIVE_OK)
        return std::unexpected(archive_text(reader.get()));
    // Tar headers hold UTF-8 names nowadays; Windows would read them in its
    // ANSI code page.
    if (WINDOWS_PATHS && archive_read_set_format_option(reader.get(), "tar", "hdrcharset", "UTF-8") != ARCHIVE_OK)
        return std::unexpected(archive_text(reader.get()));
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    auto read_failure = [&] { return std::unexpected(source.error ? *source.error : archive_text(reader.get())); };

    if (archive_read_open(reader.get(), &source, nullptr, read_source, nullptr) != ARCHIVE_OK) return read_failure();

    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) break;
        if (header < ARCHIVE_WARN) return read_failure();

        const fs::path name_path = entry_path(entry);
        const std::string name = path_text(name_path);
        const auto relative = safe_relative_path(name_path, path_from_text(folder));
        if (!relative)
            return std::unexpected(fmt::format("refused archive entry outside its folder: {}", printable_name(name)));
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
            return std::unexpected(
                fmt::format("refused archive entry that is not a file or folder: {}", printable_name(name)));
        if (relative->empty()) continue;

        const auto target = destination / *relative;
        set_entry_path(entry, target.c_str());
        archive_entry_set_perm(entry, type == AE_IFDIR ? FOLDER_MODE : FILE_MODE);
        // The disk writer reports failed writes (a full disk) as mere
        // warnings: for a model file every one of them is fatal.
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return std::unexpected(write_error_text(writer.get()));

        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF) break;
            if (data < ARCHIVE_WARN) return read_failure();
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                return std::unexpected(write_error_text(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return std::unexpected(write_error_text(writer.get()));
    }
    // Folder times are set last, once their contents are written.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected(write_error_text(writer.get()));

    // The tar stream ends before the gzip stream's checksum: read on to it.
    for (;;) {
        auto count = tar.read(*source.buffer);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return {};
    }
}

}  // namespace sorvantel
