/*
 * Reads a mono 16-bit PCM WAV stream at the engine's target rate into floats. read_header walks
 * the RIFF chunks through ByteReader, read_fmt_chunk decodes and checks the format,
 * format_mismatch rejects every layout but the one accepted, and read_samples converts the data in
 * fixed blocks. Every read must be exact, so a truncated file ends in SHORT_READ rather than in
 * short data. Header errors are prefixed with the path, while mismatch and sample errors go out as
 * they are.
 */
#include "wav_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "error.hpp"
#include "files.hpp"
#include "os.hpp"

namespace kestrune {
namespace {

constexpr std::uint16_t REQUIRED_CHANNELS = 1;
constexpr std::uint16_t REQUIRED_BITS_PER_SAMPLE = 16;
// Two bytes per sample, which is also the only block align read_samples accepts.
constexpr std::uint16_t SAMPLE_BYTES = REQUIRED_BITS_PER_SAMPLE / 8;
// 32767 maps to exactly 1.0; -32768 lands just below -1.
constexpr float SAMPLE_DIVISOR = 32767.0f;

// The reader's own error texts, as users read them after "failed to open {}: ".
constexpr std::string_view SHORT_READ = "Failed to read enough bytes.";
constexpr std::string_view SAMPLE_TOO_WIDE = "The sample has more bits than the destination type.";
constexpr std::string_view UNSUPPORTED_FORMAT = "The wave format of the file is not supported.";

// The common prefix of every structural error found while reading the header.
std::string ill_formed(std::string_view reason) { return fmt::format("Ill-formed WAVE file: {}", reason); }

using WavResult = std::expected<void, std::string>;

enum class SampleFormat { Int, Float };

std::string_view sample_format_name(SampleFormat format) { return format == SampleFormat::Int ? "Int" : "Float"; }

// When an extensible format names its valid bits, bits_per_sample holds those bits rather than the
// container width.
struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    SampleFormat sample_format = SampleFormat::Int;
};

// data_bytes is the data chunk's own claim and is never checked against the file's real length.
struct WavHeader {
    WavFormat format;
    std::uint32_t data_bytes = 0;
};

// Little-endian order, with b[at] as the low byte: the bytes {0x34, 0x12} give 0x1234.
std::uint16_t le16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | std::to_integer<unsigned>(b[at + 1]) << 8);
}

std::uint32_t le32(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

// Compares the tag's characters byte by byte, starting at `at`.
bool has_tag(std::span<const std::byte> b, std::size_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::byte x) { return static_cast<std::byte>(c) == x; });
}

// Exact reads from a stream; the end of the stream is SHORT_READ, a failure of
// the system its I/O error text.
class ByteReader {
public:
    explicit ByteReader(std::FILE* stream) : stream_(stream) {}

    // fread comes up short both at the end of the file and on an error; ferror tells the two
    // apart. The OS error is taken right after the failing call.
    WavResult read(std::span<std::byte> out) {
        std::size_t got = std::fread(out.data(), 1, out.size(), stream_);
        if (got == out.size()) return {};
        if (std::ferror(stream_)) return std::unexpected(IoError::from_os(last_os_error()).description);
        return std::unexpected(std::string(SHORT_READ));
    }

    // Reads and drops `count` bytes, so that a length past the end of the
    // file is noticed instead of being seeked over.
    WavResult skip(std::uint64_t count) {
        std::array<std::byte, 4096> sink;
        while (count > 0) {
            // Each step is at most the sink's 4096 bytes, so a skip of any length needs no
            // allocation.
            std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, sink.size()));
            if (auto done = read(std::span(sink).first(step)); !done) return done;
            count -= step;
        }
        return {};
    }

private:
    std::FILE* stream_;
};

// RIFF chunks are padded to an even length.
std::uint64_t padded(std::uint32_t length) { return std::uint64_t{length} + (length & 1u); }

// The format codes the fmt chunk's first field can hold; the extensible code defers to the one in
// the sub-format.
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::size_t BASIC_FMT_BYTES = 16;
// cbSize, valid bits, channel mask and the sub-format GUID.
constexpr std::size_t EXTENSIBLE_FMT_BYTES = 24;
// The sub-format GUID after its first two bytes, which hold the format code.
constexpr std::array<std::uint8_t, 14> SUBFORMAT_GUID_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Only integer PCM and IEEE float are known here; any other code is UNSUPPORTED_FORMAT.
std::expected<SampleFormat, std::string> sample_format_of(std::uint16_t code) {
    if (code == FORMAT_PCM) return SampleFormat::Int;
    if (code == FORMAT_IEEE_FLOAT) return SampleFormat::Float;
    return std::unexpected(std::string(UNSUPPORTED_FORMAT));
}

// The checks that keep the sample reading sound: a slot of at least one byte
// per channel that holds the announced bits.
WavResult check_layout(const WavFormat& f) {
    if (f.channels == 0) return std::unexpected(ill_formed("the file has zero channels"));
    if (f.bits_per_sample == 0) return std::unexpected(ill_formed("the file has zero bits per sample"));
    // The channel check above keeps this division from being by zero. For example, 2 channels with
    // a block align of 3 fail; with 4 they pass and give 2 bytes per channel.
    if (f.block_align == 0 || f.block_align % f.channels != 0)
        return std::unexpected(ill_formed("the block align is not a positive multiple of the channel count"));
    // With 2 bytes per channel, up to 16 bits fit, so a format announcing 20 bits is rejected
    // here.
    if (f.bits_per_sample > 8u * (f.block_align / f.channels))
        return std::unexpected(ill_formed("the bits per sample do not fit the block align"));
    return {};
}

std::expected<WavFormat, std::string> read_fmt_chunk(ByteReader& reader, std::uint32_t length) {
    if (length < BASIC_FMT_BYTES) return std::unexpected(ill_formed("the fmt chunk is too short"));
    std::array<std::byte, BASIC_FMT_BYTES> basic;
    if (auto done = reader.read(basic); !done) return std::unexpected(done.error());
    // `rest` counts the chunk's bytes that remain after the basic fields, padding byte included. A
    // length of 17 pads to 18 and leaves 2 bytes to skip.
    std::uint64_t rest = padded(length) - BASIC_FMT_BYTES;

    WavFormat f;
    std::uint16_t code = le16(basic, 0);
    f.channels = le16(basic, 2);
    f.sample_rate = le32(basic, 4);
    f.block_align = le16(basic, 12);
    f.bits_per_sample = le16(basic, 14);

    if (code == FORMAT_EXTENSIBLE) {
        // The extension needs 16 + 24 = 40 bytes. Since the length is at least 40 past this check,
        // `rest` is at least 24 and the subtraction below cannot wrap.
        if (length < BASIC_FMT_BYTES + EXTENSIBLE_FMT_BYTES)
            return std::unexpected(ill_formed("the extensible fmt chunk is too short"));
        std::array<std::byte, EXTENSIBLE_FMT_BYTES> extension;
        if (auto done = reader.read(extension); !done) return std::unexpected(done.error());
        rest -= EXTENSIBLE_FMT_BYTES;
        // The extension begins with the two-byte cbSize, so the valid bits sit at offset 2.
        std::uint16_t valid_bits = le16(extension, 2);
        // The sub-format GUID starts at extension offset 8. Its first two bytes are the real
        // format code, read below, and only the fixed tail from offset 10 is compared.
        if (!std::equal(SUBFORMAT_GUID_TAIL.begin(), SUBFORMAT_GUID_TAIL.end(), extension.begin() + 10,
                        [](std::uint8_t want, std::byte got) { return std::byte{want} == got; }))
            return std::unexpected(std::string(UNSUPPORTED_FORMAT));
        code = le16(extension, 8);
        if (valid_bits > f.bits_per_sample)
            return std::unexpected(ill_formed("the valid bits exceed the container size"));
        // A valid-bits value of 0 keeps the container width. A 24-bit container with 16 valid bits
        // therefore passes as 16 bits, and read_samples later refuses its 3-byte block align.
        if (valid_bits != 0) f.bits_per_sample = valid_bits;
    }
    auto format = sample_format_of(code);
    if (!format) return std::unexpected(format.error());
    f.sample_format = *format;
    // The layout is checked only once the format code is known, so an unsupported code is reported
    // ahead of a bad layout.
    if (auto done = check_layout(f); !done) return std::unexpected(done.error());
    // The leftover fmt bytes and the padding byte are consumed here, so the next read starts on a
    // chunk header.
    if (auto done = reader.skip(rest); !done) return std::unexpected(done.error());
    return f;
}

// Reads up to the start of the samples: the RIFF header, the fmt chunk and
// the data chunk's header; other chunks are skipped.
std::expected<WavHeader, std::string> read_header(ByteReader& reader) {
    // The 12 bytes are the "RIFF" tag, a size that is never used, and the "WAVE" tag.
    std::array<std::byte, 12> riff;
    if (auto done = reader.read(riff); !done) return std::unexpected(done.error());
    if (!has_tag(riff, 0, "RIFF")) return std::unexpected(ill_formed("no RIFF tag found"));
    if (!has_tag(riff, 8, "WAVE")) return std::unexpected(ill_formed("no WAVE tag found"));

    std::optional<WavFormat> format;
    // The loop ends only by returning. Running out of file before a data chunk surfaces as the
    // reader's short-read error.
    for (;;) {
        std::array<std::byte, 8> chunk;
        if (auto done = reader.read(chunk); !done) return std::unexpected(done.error());
        std::uint32_t length = le32(chunk, 4);
        if (has_tag(chunk, 0, "fmt ")) {
            // A second fmt chunk is an error, not an override of the first.
            if (format) return std::unexpected(ill_formed("the file has two fmt chunks"));
            auto read = read_fmt_chunk(reader, length);
            if (!read) return std::unexpected(read.error());
            format = *read;
        } else if (has_tag(chunk, 0, "data")) {
            if (!format) return std::unexpected(ill_formed("the data chunk comes before the fmt chunk"));
            // Stops at the data chunk's header, leaving the stream on the first sample byte;
            // chunks after the data are never read.
            return WavHeader{*format, length};
        } else if (auto done = reader.skip(padded(length)); !done) {
            return std::unexpected(done.error());
        }
    }
}

// Checks run in a fixed order and only the first mismatch is reported; for example, a stereo file
// at the wrong rate is reported for its channels.
std::optional<std::string> format_mismatch(const WavFormat& f) {
    if (f.channels != REQUIRED_CHANNELS)
        return fmt::format("Expected {} channels, found {}", REQUIRED_CHANNELS, f.channels);
    if (f.sample_rate != TARGET_SAMPLE_RATE)
        return fmt::format("Expected {} Hz sample rate, found {} Hz", TARGET_SAMPLE_RATE, f.sample_rate);
    if (f.bits_per_sample != REQUIRED_BITS_PER_SAMPLE)
        return fmt::format("Expected {} bits per sample, found {}", REQUIRED_BITS_PER_SAMPLE, f.bits_per_sample);
    // Float samples are refused even at 16 bits.
    if (f.sample_format != SampleFormat::Int)
        return fmt::format("Expected Int sample format, found {}", sample_format_name(f.sample_format));
    return std::nullopt;
}

// Samples are read in blocks, so memory follows the bytes that are really
// there, never the length a header claims.
constexpr std::size_t SAMPLES_PER_BLOCK = 1 << 15;

// A partial frame at the end is ignored: 5 data bytes with a block align of 2 give 2 samples, and
// the last byte stays unread. check_layout has already made block_align positive.
std::expected<std::vector<float>, std::string> read_samples(ByteReader& reader, const WavHeader& header) {
    std::uint32_t count = header.data_bytes / header.format.block_align;
    std::vector<float> samples;
    // An empty data chunk returns no samples before the width check runs.
    if (count == 0) return samples;
    // format_mismatch has already required one channel of 16 bits, so a wider slot would mean
    // padding bytes that the fixed stride below would misread.
    if (header.format.block_align > SAMPLE_BYTES) return std::unexpected(std::string(SAMPLE_TOO_WIDE));

    // At most one block is reserved, so a header that claims billions of samples allocates nothing
    // up front; the vector grows only with bytes actually read.
    samples.reserve(std::min<std::size_t>(count, SAMPLES_PER_BLOCK));
    std::vector<std::byte> block(SAMPLES_PER_BLOCK * SAMPLE_BYTES);
    for (std::uint32_t left = count; left > 0;) {
        std::size_t step = std::min<std::size_t>(left, SAMPLES_PER_BLOCK);
        auto bytes = std::span(block).first(step * SAMPLE_BYTES);
        if (auto done = reader.read(bytes); !done) return std::unexpected(done.error());
        for (std::size_t i = 0; i < step; ++i) {
            // The unsigned value converts to its two's-complement meaning, so 0xFFFF becomes -1
            // and then about -0.0000305.
            auto value = static_cast<std::int16_t>(le16(bytes, i * SAMPLE_BYTES));
            samples.push_back(static_cast<float>(value) / SAMPLE_DIVISOR);
        }
        left -= static_cast<std::uint32_t>(step);
    }
    return samples;
}

// An error met while reading samples: the reader's text unchanged.
EngineError wav_audio_error(std::string reader_error) { return EngineError::Audio{std::move(reader_error)}; }

// Wraps header and open failures in the path; the mismatch and sample errors bypass it.
EngineError open_error(const std::filesystem::path& path, std::string_view reason) {
    return EngineError::Audio{fmt::format("failed to open {}: {}", display_path(path), reason)};
}

}  // namespace

EngineResult<std::vector<float>> read_wav_16k(std::FILE* stream, const std::filesystem::path& path) {
    ByteReader reader(stream);
    auto header = read_header(reader);
    if (!header) return std::unexpected(open_error(path, header.error()));
    if (auto mismatch = format_mismatch(header->format)) return std::unexpected(EngineError::Audio{*mismatch});
    auto samples = read_samples(reader, *header);
    if (!samples) return std::unexpected(wav_audio_error(std::move(samples.error())));
    return std::move(*samples);
}

EngineResult<std::vector<float>> read_wav_16k(const std::filesystem::path& path) {
    const File file = open_for_reading(path);
    // The OS error is read immediately after the failed open, before any other call can replace
    // it.
    if (!file) return std::unexpected(open_error(path, IoError::from_os(last_os_error()).description));
    return read_wav_16k(file.get(), path);
}

}  // namespace kestrune
