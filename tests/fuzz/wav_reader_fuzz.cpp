// Feeds arbitrary bytes to the WAV reader: it must never crash, read out of
// bounds or allocate by what a header claims, and every failure must be an
// Audio error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "wav_reader.hpp"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// -32768 / 32767 and 1.0 are the ends of what a 16-bit sample can become.
constexpr float LOWEST_SAMPLE = -32768.0f / 32767.0f;
constexpr float HIGHEST_SAMPLE = 1.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen refuses an empty buffer; keep one byte and expose none of it.
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    std::unique_ptr<std::FILE, FileCloser> stream(fmemopen(bytes.data(), size == 0 ? 1 : size, "rb"));
    if (!stream) std::abort();
    if (size == 0) (void)std::fgetc(stream.get());

    auto samples = kestrune::read_wav_16k(stream.get(), "fuzz.wav");
    if (!samples) {
        if (!std::holds_alternative<kestrune::EngineError::Audio>(samples.error().value())) std::abort();
        return 0;
    }
    // Two bytes per sample: more samples than bytes means the reader made some up.
    if (samples->size() * 2 > size) std::abort();
    for (float s : *samples)
        if (!(s >= LOWEST_SAMPLE && s <= HIGHEST_SAMPLE)) std::abort();
    return 0;
}
