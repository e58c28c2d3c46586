/*
 * Wraps an RNNoise state as a FrameSuppressor whose unique_ptr deleter calls rnnoise_destroy.
 * create() is the only way to build one, and it reports a failed allocation as nullopt.
 */
#include "recorder/rnnoise_suppressor.hpp"

#include <utility>

#include <rnnoise.h>

namespace sorvantel {

std::optional<RnnoiseSuppressor> RnnoiseSuppressor::create() {
    std::unique_ptr<DenoiseState, Destroy> state(rnnoise_create(nullptr));
    if (!state) return std::nullopt;
    return RnnoiseSuppressor(std::move(state));
}

void RnnoiseSuppressor::process_frame(std::span<const float, DENOISE_FRAME> in, std::span<float, DENOISE_FRAME> out) {
    // The voice-activity probability it returns is not needed.
    rnnoise_process_frame(state_.get(), out.data(), in.data());
}

std::size_t RnnoiseSuppressor::library_frame_size() {
    return static_cast<std::size_t>(rnnoise_get_frame_size());
}

void RnnoiseSuppressor::Destroy::operator()(DenoiseState* state) const {
    rnnoise_destroy(state);
}

}  // namespace sorvantel
