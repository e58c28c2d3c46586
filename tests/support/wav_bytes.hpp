#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel::testing {

// The bytes of a WAV file, well-formed by default (mono, 16 kHz, 16-bit PCM)
// and bendable field by field to make the broken ones.
struct WavSpec {
    std::uint16_t format_code = 1;  // 1 PCM, 3 IEEE float
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 16000;
    std::uint16_t bits_per_sample = 16;
    std::uint16_t block_align = 2;
    bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE carrying format_code
    std::vector<std::int16_t> samples;
    std::optional<std::uint32_t> fmt_length;           // announced length of the fmt chunk
    std::optional<std::string> extra_chunk;            // a "LIST" chunk between fmt and data
    std::optional<std::uint32_t> extra_chunk_length;   // its announced length
    std::optional<std::uint32_t> data_bytes;           // announced length of the data chunk
    std::string trailing;                              // raw bytes after the samples
};

inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string wav_bytes(const WavSpec& s) {
    std::string fmt;
    put16(fmt, s.extensible ? 0xFFFE : s.format_code);
    put16(fmt, s.channels);
    put32(fmt, s.sample_rate);
    put32(fmt, s.sample_rate * s.block_align);
    put16(fmt, s.block_align);
    put16(fmt, s.bits_per_sample);
    if (s.extensible) {
        put16(fmt, 22);
        put16(fmt, s.bits_per_sample);
        put32(fmt, 0x4);  // front centre
        put16(fmt, s.format_code);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }

    std::string body = "WAVE";
    body += "fmt ";
    put32(body, s.fmt_length.value_or(static_cast<std::uint32_t>(fmt.size())));
    body += fmt;
    if (s.extra_chunk || s.extra_chunk_length) {
        const std::string content = s.extra_chunk.value_or("");
        body += "LIST";
        put32(body, s.extra_chunk_length.value_or(static_cast<std::uint32_t>(content.size())));
        body += content;
        if (content.size() % 2 == 1) body += '\0';
    }
    body += "data";
    put32(body, s.data_bytes.value_or(static_cast<std::uint32_t>(s.samples.size() * 2)));
    for (std::int16_t v : s.samples) put16(body, static_cast<std::uint16_t>(v));
    body += s.trailing;

    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

}  // namespace sorvantel::testing
