/*
 * Measures the recorder's audio path. It times stopping a recording with and without noise
 * suppression, and linear resampling to TARGET_SAMPLE_RATE next to libsamplerate's linear
 * converter on the same input. It also times RNNoise suppression on its own. Every input comes
 * from test_audio, a repeatable synthetic signal. The stop and suppression benchmarks report
 * x_realtime, the seconds of audio handled per wall-clock second.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include "recorder/noise_suppression.hpp"
#include "recorder/recording.hpp"
#include "recorder/resample.hpp"

namespace {

using namespace sorvantel;

// Speech-like test audio: a few tones under noise, inside -1..1.
std::vector<float> test_audio(double seconds, std::uint32_t rate) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A linear congruential generator with a fixed seed, so every run produces the same noise.
        seed = seed * 1664525U + 1013904223U;
        const double t = static_cast<double>(i) / rate;
        const double voice = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1700 * t);
        // seed >> 8 keeps the top 24 bits. Dividing by 2^24 gives 0..1, subtracting 0.5 gives
        // -0.5..0.5, and the 0.05 scale gives ±0.025. With the tones peaking at 0.3 + 0.1 = 0.4,
        // each sample stays within ±0.425.
        out[i] = static_cast<float>(voice + 0.05 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5));
    }
    return out;
}

// stop_recording of an utterance of range(0) seconds at 48 kHz, with noise
// suppression when range(1) is 1.
void BM_StopRecording(benchmark::State& bench) {
    const auto audio = test_audio(static_cast<double>(bench.range(0)), 48000);
    RecorderState state;
    state.sample_rate = 48000;
    state.denoise = bench.range(1) == 1;
    for (auto _ : bench) {
        // Restoring the captured samples and the recording flag is left out of the timing, so only
        // stop_recording itself is measured on each pass.
        bench.PauseTiming();
        state.samples = audio;
        state.recording = true;
        bench.ResumeTiming();
        benchmark::DoNotOptimize(stop_recording(state));
    }
    // kIsRate divides by elapsed time. For example, 60 s of audio over 10 iterations taking 2 s
    // gives 300 x_realtime.
    bench.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(bench.range(0)) * static_cast<double>(bench.iterations()),
                           benchmark::Counter::kIsRate);
}
// Real time rather than CPU time is used, so x_realtime is measured against wall-clock seconds.
BENCHMARK(BM_StopRecording)
    ->ArgsProduct({{10, 30, 60}, {0, 1}})
    ->ArgNames({"secs", "denoise"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr double RESAMPLE_SECONDS = 30;

void BM_ResampleLinear(benchmark::State& bench) {
    const auto rate = static_cast<std::uint32_t>(bench.range(0));
    const auto audio = test_audio(RESAMPLE_SECONDS, rate);
    // ratio is input samples per output sample. resampled_count turns it and the input length into
    // the output size, computed once outside the loop.
    const double ratio = static_cast<double>(rate) / TARGET_SAMPLE_RATE;
    const auto count = resampled_count(audio.size(), ratio);
    for (auto _ : bench) benchmark::DoNotOptimize(resample_linear(audio, ratio, count));
    // Items are input samples, so items per second compares directly with the libsamplerate
    // benchmark.
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * audio.size()));
}
BENCHMARK(BM_ResampleLinear)->Arg(44100)->Arg(48000)->ArgName("rate")->Unit(benchmark::kMillisecond);

// libsamplerate's own linear converter on the same input, into a list made
// per call as ours is.
void BM_LibsamplerateLinear(benchmark::State& bench) {
    const auto rate = static_cast<std::uint32_t>(bench.range(0));
    const auto audio = test_audio(RESAMPLE_SECONDS, rate);
    const double ratio = static_cast<double>(rate) / TARGET_SAMPLE_RATE;
    const auto count = resampled_count(audio.size(), ratio);
    for (auto _ : bench) {
        std::vector<float> out(count);
        SRC_DATA data{};
        data.data_in = audio.data();
        data.input_frames = static_cast<long>(audio.size());
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        // libsamplerate's src_ratio is output rate over input rate, the inverse of ratio here.
        data.src_ratio = 1.0 / ratio;
        // One channel; a nonzero return marks the benchmark run as failed.
        if (src_simple(&data, SRC_LINEAR, 1) != 0) bench.SkipWithError("src_simple failed");
        benchmark::DoNotOptimize(out);
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * audio.size()));
}
BENCHMARK(BM_LibsamplerateLinear)->Arg(44100)->Arg(48000)->ArgName("rate")->Unit(benchmark::kMillisecond);

// RNNoise over 10 s at 48 kHz; x_realtime is seconds of audio per second.
void BM_SuppressNoise(benchmark::State& bench) {
    constexpr double seconds = 10;
    const auto audio = test_audio(seconds, 48000);
    for (auto _ : bench) benchmark::DoNotOptimize(suppress_noise(audio));
    bench.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SuppressNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
