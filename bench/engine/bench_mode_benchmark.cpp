// Bench mode's transcription (the engine front over kestrune) next to the
// same Parakeet-shaped model run by a bare ONNX Runtime loop that makes the
// same runs, so the engine's own overhead shows as the difference between
// the two. The model has a real Parakeet's widths (1024-wide encoder frames,
// 640-wide states and joint, 8193 tokens).
//
// BM_BenchMode and BM_BareOnnxRuntime report the realtime factor and the
// process's peak resident memory (bench mode runs first, so its peak is its
// own; run the other alone with --benchmark_filter for its own peak).
// BM_BackToBack runs both on every iteration, so that a busy machine slows
// both alike, and reports the ratio of their times.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include "engine/speech_engine.hpp"
#include "kestrune/kestrune.hpp"
#include "support/run_program.hpp"

namespace {

const std::filesystem::path FIXTURE = sorvantel::testing::build_dir() / "fixtures" / "parakeet";
const std::filesystem::path MODEL_DIR = FIXTURE / "bench_model";
// About ten seconds of speech-like input: the fixture's phrase, over and over.
constexpr int PHRASE_REPEATS = 25;

// Reads the fixture phrase as 16 kHz samples and aborts if it cannot be read, since no benchmark
// can run without input. It then appends PHRASE_REPEATS copies, so a phrase of N samples gives
// 25·N samples. This runs outside every timed loop.
std::vector<float> speech_samples() {
    auto phrase = kestrune::read_wav_16k(FIXTURE / "full.wav");
    if (!phrase) {
        std::fprintf(stderr, "%s\n", phrase.error().text().c_str());
        std::abort();
    }
    std::vector<float> samples;
    for (int i = 0; i < PHRASE_REPEATS; ++i) samples.insert(samples.end(), phrase->begin(), phrase->end());
    return samples;
}

// ru_maxrss is the process's high-water mark and never falls, so it includes everything any
// earlier benchmark in the same process loaded.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void report(benchmark::State& state, const std::vector<float>& samples) {
    // Seconds of audio in one run; at 16,000 samples a second, 160,000 samples give 10 s.
    const double audio_seconds = static_cast<double>(samples.size()) / kestrune::TARGET_SAMPLE_RATE;
    // kIsRate divides the audio seconds of all iterations by the measured time, giving seconds of
    // audio per second of work. For example, 100 runs of 10 s audio in 50 s give 20.
    state.counters["realtime_factor"] =
        benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_BenchMode(benchmark::State& state) {
    // The callback drops every string it is given. A load failure skips this benchmark instead of
    // aborting, so the other benchmarks still run.
    auto engine = sorvantel::load_engine("parakeet-v3", MODEL_DIR, [](std::string) {});
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    const std::vector<float> samples = speech_samples();
    for (auto _ : state) {
        // Each iteration transcribes the whole buffer. The first failure ends the benchmark with
        // the engine's message.
        auto text = sorvantel::speech_to_text(*engine, samples);
        if (!text) {
            state.SkipWithError(text.error().c_str());
            return;
        }
        // Keeps the result observable so the call cannot be optimised away.
        benchmark::DoNotOptimize(text);
    }
    report(state, samples);
}

// --- The bare loop: the runtime's C API and nothing of the engine. ---

const OrtApi& ort() {
    // Function-local static, so the API table is fetched once, on first use, with thread-safe
    // initialisation.
    static const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return *api;
}

// A null status means success. Any failure aborts, because the bare loop has no path for reporting
// errors.
void check(OrtStatus* status) {
    if (status == nullptr) return;
    std::fprintf(stderr, "onnxruntime: %s\n", ort().GetErrorMessage(status));
    std::abort();
}

// One overload per runtime type, so a single deleter type serves every Ptr and picks the matching
// Release call.
struct Release {
    void operator()(OrtEnv* p) const { ort().ReleaseEnv(p); }
    void operator()(OrtSession* p) const { ort().ReleaseSession(p); }
    void operator()(OrtSessionOptions* p) const { ort().ReleaseSessionOptions(p); }
    void operator()(OrtValue* p) const { ort().ReleaseValue(p); }
    void operator()(OrtMemoryInfo* p) const { ort().ReleaseMemoryInfo(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Release>;

struct Runtime {
    Ptr<OrtEnv> env;
    Ptr<OrtMemoryInfo> cpu;

    Runtime() {
        OrtEnv* made = nullptr;
        // The environment must exist before any session is created from it.
        check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &made));
        env.reset(made);
        OrtMemoryInfo* info = nullptr;
        // Describes plain CPU memory, used by tensor() to wrap vectors that the caller owns.
        check(ort().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info));
        cpu.reset(info);
    }

    // The engine's session options, so that both sides run the same graphs.
    Ptr<OrtSession> session(const std::filesystem::path& path) const {
        OrtSessionOptions* raw = nullptr;
        check(ort().CreateSessionOptions(&raw));
        Ptr<OrtSessionOptions> options(raw);
        // Lets the runtime pick execution providers by its max-efficiency policy; the remaining
        // options set layout-level optimisation, parallel execution and no CPU memory arena.
        check(ort().SessionOptionsSetEpSelectionPolicy(options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
        check(ort().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT));
        check(ort().SetSessionExecutionMode(options.get(), ORT_PARALLEL));
        check(ort().DisableCpuMemArena(options.get()));
        OrtSession* session = nullptr;
        check(ort().CreateSession(env.get(), path.c_str(), options.get(), &session));
        return Ptr<OrtSession>(session);
    }

    // Wraps the vector's own storage without copying it. The vector must therefore outlive the
    // tensor and must not be resized while the tensor exists, and it is taken by non-const
    // reference because the runtime needs a writable pointer.
    template <class T>
    Ptr<OrtValue> tensor(std::vector<T>& values, const std::vector<std::int64_t>& shape,
                         ONNXTensorElementDataType type) const {
        OrtValue* value = nullptr;
        check(ort().CreateTensorWithDataAsOrtValue(cpu.get(), values.data(), values.size() * sizeof(T), shape.data(),
                                                   shape.size(), type, &value));
        return Ptr<OrtValue>(value);
    }
};

std::vector<Ptr<OrtValue>> run(OrtSession* session, const std::vector<const char*>& input_names,
                               const std::vector<const OrtValue*>& inputs,
                               const std::vector<const char*>& output_names) {
    // Null outputs let the runtime allocate each result. Wrapping them in Ptr frees them when the
    // returned vector is destroyed.
    std::vector<OrtValue*> outputs(output_names.size(), nullptr);
    check(ort().Run(session, nullptr, input_names.data(), inputs.data(), inputs.size(), output_names.data(),
                    output_names.size(), outputs.data()));
    std::vector<Ptr<OrtValue>> owned;
    for (OrtValue* value : outputs) owned.emplace_back(value);
    return owned;
}

template <class T>
const T* data_of(const OrtValue* value) {
    void* data = nullptr;
    // const_cast because the runtime call takes a non-const value. The pointer stays valid only
    // while the OrtValue is alive.
    check(ort().GetTensorMutableData(const_cast<OrtValue*>(value), &data));
    return static_cast<const T*>(data);
}

std::vector<std::int64_t> shape_of(const OrtValue* value) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(ort().GetTensorTypeAndShape(value, &info));
    std::size_t rank = 0;
    check(ort().GetDimensionsCount(info, &rank));
    std::vector<std::int64_t> shape(rank);
    check(ort().GetDimensions(info, shape.data(), rank));
    // The dimensions have already been copied out, so the info object can be released before
    // returning.
    ort().ReleaseTensorTypeAndShapeInfo(info);
    return shape;
}

// Zero samples that recognize() prepends to the waveform before preprocessing.
constexpr std::size_t LEAD_IN_SAMPLES = 4000;
constexpr std::int64_t STATE_LAYERS = 2;
constexpr std::int64_t STATE_WIDTH = 640;
// After this many tokens on one frame, the search advances to the next frame without waiting for a
// blank.
constexpr int MAX_SYMBOLS_PER_FRAME = 10;

// The vocabulary's size and the id of "<blk>", from vocab.txt ("token id" lines).
struct Vocabulary {
    std::size_t size = 0;
    std::int32_t blank = -1;
};

// Each line is split at its last space, so a token may itself contain spaces. The size is the
// largest id plus one, so ids 0..8192 give 8193, and gaps still count. If there is no "<blk>"
// line, blank stays -1. If the file cannot be opened, nothing is read and size stays 0.
Vocabulary read_vocabulary(const std::filesystem::path& path) {
    Vocabulary vocabulary;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.rfind(' ');
        const auto id = std::stoll(line.substr(space + 1));
        vocabulary.size = std::max(vocabulary.size, static_cast<std::size_t>(id) + 1);
        if (line.substr(0, space) == "<blk>") vocabulary.blank = static_cast<std::int32_t>(id);
    }
    return vocabulary;
}

struct BareParakeet {
    // Members are initialised in declaration order, so the runtime's environment exists before the
    // sessions below are made. They are destroyed in reverse, so the sessions are released before
    // the environment.
    Runtime runtime;
    Vocabulary vocabulary = read_vocabulary(MODEL_DIR / "vocab.txt");
    Ptr<OrtSession> preprocessor = runtime.session(MODEL_DIR / "nemo128.onnx");
    Ptr<OrtSession> encoder = runtime.session(MODEL_DIR / "encoder-model.int8.onnx");
    Ptr<OrtSession> decoder_joint = runtime.session(MODEL_DIR / "decoder_joint-model.int8.onnx");

    // Greedy transducer search over the encoder frames; gives the token ids.
    std::vector<std::int32_t> recognize(const std::vector<float>& samples) const {
        std::vector<float> waveform(LEAD_IN_SAMPLES, 0.0f);
        waveform.insert(waveform.end(), samples.begin(), samples.end());
        std::vector<std::int64_t> waveform_lens = {static_cast<std::int64_t>(waveform.size())};
        // The length includes the lead-in samples.
        const std::int64_t n = waveform_lens[0];
        auto wave = runtime.tensor(waveform, {1, n}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        auto wave_lens = runtime.tensor(waveform_lens, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        auto features = run(preprocessor.get(), {"waveforms", "waveforms_lens"}, {wave.get(), wave_lens.get()},
                            {"features", "features_lens"});
        auto encoded = run(encoder.get(), {"audio_signal", "length"}, {features[0].get(), features[1].get()},
                           {"outputs", "encoded_lengths"});

        const auto shape = shape_of(encoded[0].get());  // [1, D, T]
        const std::int64_t width = shape[1];
        // Takes the smaller of the tensor's frame count and the encoder's reported length, so
        // frames past the valid length are not decoded.
        const std::int64_t frames = std::min(shape[2], data_of<std::int64_t>(encoded[1].get())[0]);
        const float* frame_data = data_of<float>(encoded[0].get());

        std::vector<float> states_1(STATE_LAYERS * STATE_WIDTH, 0.0f), states_2(states_1);
        std::vector<std::int32_t> tokens;
        std::vector<float> frame(static_cast<std::size_t>(width));
        std::vector<std::int32_t> target = {vocabulary.blank}, target_length = {1};
        int emitted_on_frame = 0;
        for (std::int64_t t = 0; t < frames;) {
            // Gathers column t from the [1, D, T] layout, where element (d, t) sits at d·T + t;
            // with T = 100, d = 3, t = 5 that is index 305.
            for (std::int64_t d = 0; d < width; ++d) frame[d] = frame_data[d * shape[2] + t];
            // Tensors are rebuilt every step because they wrap vectors whose contents change,
            // namely target and both states.
            auto frame_value = runtime.tensor(frame, {1, width, 1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            auto target_value = runtime.tensor(target, {1, 1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
            auto length_value = runtime.tensor(target_length, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
            auto s1 = runtime.tensor(states_1, {STATE_LAYERS, 1, STATE_WIDTH}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            auto s2 = runtime.tensor(states_2, {STATE_LAYERS, 1, STATE_WIDTH}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            auto out = run(decoder_joint.get(),
                           {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
                           {frame_value.get(), target_value.get(), length_value.get(), s1.get(), s2.get()},
                           {"outputs", "output_states_1", "output_states_2"});
            const float* scores = data_of<float>(out[0].get());
            // Argmax over the first vocabulary.size scores; on a tie, max_element keeps the lowest
            // id.
            const auto best = static_cast<std::int32_t>(std::max_element(scores, scores + vocabulary.size) - scores);
            // On a blank, the states and target stay as they were after the last emitted token,
            // and only the frame advances.
            if (best == vocabulary.blank) {
                ++t;
                emitted_on_frame = 0;
                continue;
            }
            const float* next_1 = data_of<float>(out[1].get());
            const float* next_2 = data_of<float>(out[2].get());
            // The new states are copied out now, because next_1 and next_2 point into out, which
            // is released at the end of this iteration.
            std::copy(next_1, next_1 + states_1.size(), states_1.begin());
            std::copy(next_2, next_2 + states_2.size(), states_2.begin());
            tokens.push_back(best);
            // The next decoder step is fed the token just emitted.
            target[0] = best;
            // For example, with a cap of 10, a frame that yields ten non-blank tokens in a row
            // moves on after the tenth.
            if (++emitted_on_frame == MAX_SYMBOLS_PER_FRAME) {
                ++t;
                emitted_on_frame = 0;
            }
        }
        return tokens;
    }
};

void BM_BareOnnxRuntime(benchmark::State& state) {
    // const works because recognize() is const; the sessions are used through const pointers.
    const BareParakeet model;
    const std::vector<float> samples = speech_samples();
    model.recognize(std::vector<float>(kestrune::TARGET_SAMPLE_RATE, 0.0f));  // the same warm-up as the engine's
    for (auto _ : state) {
        auto tokens = model.recognize(samples);
        benchmark::DoNotOptimize(tokens);
    }
    report(state, samples);
}

void BM_BackToBack(benchmark::State& state) {
    // Both the engine and the bare model are loaded and warmed before the loop, so neither load is
    // timed.
    auto engine = sorvantel::load_engine("parakeet-v3", MODEL_DIR, [](std::string) {});
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    const BareParakeet bare;
    const std::vector<float> samples = speech_samples();
    bare.recognize(std::vector<float>(kestrune::TARGET_SAMPLE_RATE, 0.0f));
    std::chrono::duration<double> engine_time{0}, bare_time{0};
    for (auto _ : state) {
        // Each iteration times the engine first and then the bare loop, on the same clock, so a
        // load spike during one iteration falls on both. The engine's errors are not checked here.
        const auto start = std::chrono::steady_clock::now();
        auto text = sorvantel::speech_to_text(*engine, samples);
        const auto middle = std::chrono::steady_clock::now();
        auto tokens = bare.recognize(samples);
        engine_time += middle - start;
        bare_time += std::chrono::steady_clock::now() - middle;
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(tokens);
    }
    const double audio_seconds = static_cast<double>(samples.size()) / kestrune::TARGET_SAMPLE_RATE;
    const auto runs = static_cast<double>(state.iterations());
    // Per-run milliseconds: the total time divided by the iteration count.
    state.counters["bench_mode_ms"] = engine_time.count() * 1000.0 / runs;
    state.counters["bare_ms"] = bare_time.count() * 1000.0 / runs;
    state.counters["bench_mode_rtf"] = audio_seconds * runs / engine_time.count();
    state.counters["bare_rtf"] = audio_seconds * runs / bare_time.count();
    // Above 1 means the engine is slower. For example, 600 ms against 500 ms gives 1.2, which is
    // 20% overhead.
    state.counters["time_ratio"] = engine_time.count() / bare_time.count();
}

}  // namespace

// UseRealTime makes the library report and rate by wall time rather than by the main thread's CPU
// time.
BENCHMARK(BM_BenchMode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOnnxRuntime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackToBack)->Unit(benchmark::kMillisecond)->UseRealTime();
