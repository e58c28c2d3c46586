#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "recorder/sample_ring.hpp"

namespace sorvantel {

// The capture state shared by the recorder thread, the audio callback, the
// worker and the settings page.
struct RecorderState {
    // Guards samples, pre, pre_capacity and recording together.
    std::mutex mutex;
    // The current utterance: mono samples at the device rate, oldest first.
    std::vector<float> samples;
    // The newest mono samples received while not recording; its capacity is
    // the pre_capacity, set once when the device is opened.
    SampleRing pre;
    bool recording = false;

    // Kept beside the mutex: single values read and written on their own.
    // The device rate in Hz, 0 until the device's configuration is known.
    std::atomic<std::uint32_t> sample_rate{0};
    // Noise suppression is wanted (a copy of the setting).
    std::atomic<bool> denoise{false};
};

}  // namespace sorvantel
