#pragma once

#include <memory>
#include <optional>

#include "recorder/noise_suppression.hpp"

struct DenoiseState;

namespace sorvantel {

// RNNoise with its built-in trained weights.
class RnnoiseSuppressor final : public FrameSuppressor {
public:
    // A fresh state, or nothing when RNNoise cannot allocate one.
    static std::optional<RnnoiseSuppressor> create();
    void process_frame(std::span<const float, DENOISE_FRAME> in, std::span<float, DENOISE_FRAME> out) override;

    // RNNoise's own frame size, which must equal DENOISE_FRAME.
    static std::size_t library_frame_size();

private:
    struct Destroy {
        void operator()(DenoiseState* state) const;
    };
    explicit RnnoiseSuppressor(std::unique_ptr<DenoiseState, Destroy> state) : state_(std::move(state)) {}
    std::unique_ptr<DenoiseState, Destroy> state_;
};

}  // namespace sorvantel
