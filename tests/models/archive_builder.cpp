/*
 * Builds gzip-compressed tar archives in memory for tests. libarchive writes a pax tar through a
 * callback that appends to a string, and zlib then compresses the finished tar in one pass. Each
 * TarEntry becomes one header; data is written only for plain files, so folders, links and fifos
 * carry no body.
 */
#include "archive_builder.hpp"

#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace sorvantel::testing {
namespace {

// Deleters let unique_ptr free the writer and each entry on every path, including when a later
// step throws.
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's write callback: the client data is the output string, which takes every byte, and
// the full size is reported as written.
la_ssize_t append(archive*, void* out, const void* data, std::size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// Gzip through zlib itself: the Windows build's libarchive has no
// compressors of its own (the program reads its own gzip layer).
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr int MEMORY_LEVEL = 8;

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of a zlib one.
// deflateBound sizes the buffer for the worst case, so one deflate call with Z_FINISH must reach
// Z_STREAM_END; anything else throws.
std::string gzip(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The output is trimmed to what was written and the stream is freed before the result is
    // checked, so a failure still releases zlib's state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_new());
    archive_write_set_format_pax_restricted(writer.get());
    // The names are written as their bytes, UTF-8 as tar writes them on
    // Linux, not converted from the locale's code page (Windows' ANSI one).
    archive_write_set_format_option(writer.get(), "pax", "hdrcharset", "BINARY");
    // A last-block size of one byte keeps the output from being padded out to a full block.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.mode));
        archive_entry_set_mtime(entry.get(), e.mtime, 0);
        switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case TarEntry::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content.c_str());
                break;
            case TarEntry::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
        }
        // Warnings pass; only results below ARCHIVE_OK throw, with libarchive's own text.
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer.get()));
        // Only plain files get a body, so the size set above must equal the content's size. A hard
        // link is typed as a regular file but gets no data.
        if (e.kind == TarEntry::File) archive_write_data(writer.get(), e.content.data(), e.content.size());
    }
    // Closing writes the tar's end records into out, which must happen before the string is
    // compressed.
    archive_write_close(writer.get());
    return gzip(out);
}

}  // namespace sorvantel::testing
