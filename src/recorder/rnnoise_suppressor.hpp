#pragma once

#include <memory>

#include "recorder/noise_suppression.hpp"

struct DenoiseState;

namespace sorvantel {

// RNNoise with its built-in trained weights.
class RnnoiseSuppressor final : public FrameSuppressor {
public:
    // Throws std::bad_alloc when RNNoise cannot allocate its state.
    RnnoiseSuppressor();
    void process_frame(std::span<const float, DENOISE_FRAME> in, std::span<float, DENOISE_FRAME> out) override;

    // RNNoise's own frame size, which must equal DENOISE_FRAME.
    static std::size_t library_frame_size();

private:
    struct Destroy {
        void operator()(DenoiseState* state) const;
    };
    std::unique_ptr<DenoiseState, Destroy> state_;
};

}  // namespace sorvantel
