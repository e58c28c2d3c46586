#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

// Measures a recorded test tone: its level, its frequency and where it sounds.
namespace sorvantel::testing {

inline double rms(std::span<const float> samples) {
    double energy = 0;
    for (float x : samples) energy += x * x;
    return samples.empty() ? 0.0 : std::sqrt(energy / static_cast<double>(samples.size()));
}

// The strength of one frequency in samples at `rate` (Goertzel).
inline double power_at(std::span<const float> samples, double hz, std::uint32_t rate) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency from 100 Hz to 4 kHz, to 10 Hz.
inline double dominant_frequency(std::span<const float> samples, std::uint32_t rate) {
    double best_hz = 0, best_power = -1;
    for (double hz = 100; hz <= 4000; hz += 10) {
        if (const double p = power_at(samples, hz, rate); p > best_power) {
            best_power = p;
            best_hz = hz;
        }
    }
    return best_hz;
}

// The samples of the 10 ms windows in which the tone sounds.
inline std::vector<float> loud_part(const std::vector<float>& samples, std::uint32_t rate) {
    const std::size_t window = rate / 100;
    std::vector<float> loud;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        const std::span<const float> part(samples.data() + start, window);
        if (rms(part) > 0.1) loud.insert(loud.end(), part.begin(), part.end());
    }
    return loud;
}

}  // namespace sorvantel::testing
