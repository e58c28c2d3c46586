// The greedy decoder loop against a bare loop of ONNX Runtime Run calls on the
// same decoder-joint session, at a real model's sizes. The loop's own work per
// step (building inputs, reading outputs, choosing the token, keeping states)
// should stay well under 5% of the run itself; the ratio is printed at the end.

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "onnx/parakeet.hpp"

namespace kestrune {
namespace {

constexpr std::size_t FRAME_WIDTH = 1024;
// The tone classes the bench model's encoder gives for its full utterance:
// four frames of lead-in, then "emit up to 12" and "up to 14", then silence.
constexpr std::array<std::size_t, 8> FRAME_CLASSES{0, 0, 0, 0, 12, 14, 0, 0};

constexpr const char* BENCH_MODEL = SORVANTEL_BUILD_DIR "/fixtures/parakeet/bench_model";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "cannot load the bench model: %s\n", what.c_str());
    std::exit(1);
}

// The decoder-joint model on one thread, sequentially: every run then does its
// work on the calling thread, so that thread's CPU time measures both loops
// exactly even on a busy machine (wall time there is mostly waiting for a
// core). Graph optimisation and memory settings are the engine's own.
std::shared_ptr<OrtSession> single_thread_session(const std::filesystem::path& path) {
    const OrtApi& ort = onnx::api();
    OrtSessionOptions* raw_options = nullptr;
    if (auto ok = onnx::check(ort.CreateSessionOptions(&raw_options)); !ok) fail(ok.error().message);
    onnx::OrtPtr<OrtSessionOptions> options(raw_options);
    for (OrtStatus* status : {ort.SetIntraOpNumThreads(options.get(), 1),
                              ort.SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL),
                              ort.SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT),
                              ort.DisableCpuMemArena(options.get())})
        if (auto ok = onnx::check(status); !ok) fail(ok.error().message);
    OrtEnv* env = nullptr;
    if (auto ok = onnx::check(ort.CreateEnv(ORT_LOGGING_LEVEL_FATAL, "bench", &env)); !ok) fail(ok.error().message);
    OrtSession* session = nullptr;
    if (auto ok = onnx::check(ort.CreateSession(env, path.c_str(), options.get(), &session)); !ok)
        fail(ok.error().message);
    return std::shared_ptr<OrtSession>(session, onnx::OrtReleaser{});
}

const ParakeetModel::Parts& bench_parts() {
    static const ParakeetModel model = [] {
        auto loaded = ParakeetModel::load(BENCH_MODEL, Quantization::Int8);
        if (!loaded) fail(loaded.error().text());
        return std::move(*loaded);
    }();
    static const ParakeetModel::Parts parts = [] {
        ParakeetModel::Parts single = model.parts();
        single.decoder_joint.session = single_thread_session(
            onnx::resolve_model_file(BENCH_MODEL, "decoder_joint-model", Quantization::Int8));
        return single;
    }();
    return parts;
}

std::vector<float> encoder_frames() {
    std::vector<float> frames(FRAME_CLASSES.size() * FRAME_WIDTH, 0.0f);
    for (std::size_t t = 0; t < FRAME_CLASSES.size(); ++t) frames[t * FRAME_WIDTH + FRAME_CLASSES[t]] = 1.0f;
    return frames;
}

// Decoder runs of one search: one per token and one per blank, less the frame
// advances that the per-frame cap makes without a blank.
std::size_t step_count(const parakeet::GreedyTokens& tokens, std::size_t frame_count) {
    std::map<std::size_t, std::size_t> per_frame;
    for (std::size_t frame : tokens.frames) ++per_frame[frame];
    std::size_t capped = 0;
    for (const auto& [frame, count] : per_frame)
        if (count == parakeet::MAX_SYMBOLS_PER_FRAME) ++capped;
    return tokens.ids.size() + frame_count - capped;
}

void BM_DecoderLoop(benchmark::State& state) {
    const ParakeetModel::Parts& parts = bench_parts();
    const std::vector<float> frames = encoder_frames();
    std::size_t steps = 0;
    for (auto _ : state) {
        auto tokens = parakeet::greedy_search(parts, frames, FRAME_WIDTH, FRAME_CLASSES.size());
        if (!tokens) {
            state.SkipWithError(tokens.error().text().c_str());
            return;
        }
        steps = step_count(*tokens, FRAME_CLASSES.size());
        benchmark::DoNotOptimize(tokens->ids.data());
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps));
}

void BM_BareRuns(benchmark::State& state) {
    const ParakeetModel::Parts& parts = bench_parts();
    const std::vector<float> frames = encoder_frames();
    auto found = parakeet::greedy_search(parts, frames, FRAME_WIDTH, FRAME_CLASSES.size());
    if (!found) {
        state.SkipWithError(found.error().text().c_str());
        return;
    }
    const std::size_t steps = step_count(*found, FRAME_CLASSES.size());

    const std::int64_t width = FRAME_WIDTH;
    const std::int64_t state_width = parts.decoder_joint.inputs[3].value_type->shape[2];
    auto frame = onnx::Tensor::from_floats(std::vector<float>(frames.begin(), frames.begin() + width), {1, width, 1});
    auto targets = onnx::Tensor::from_int32s({parts.blank_idx}, {1, 1});
    auto target_length = onnx::Tensor::from_int32s({1}, {1});
    auto state_1 = onnx::Tensor::from_floats(std::vector<float>(2 * state_width), {2, 1, state_width});
    auto state_2 = onnx::Tensor::from_floats(std::vector<float>(2 * state_width), {2, 1, state_width});
    const std::array<const char*, 5> input_names{"encoder_outputs", "targets", "target_length", "input_states_1",
                                                 "input_states_2"};
    const std::array<const OrtValue*, 5> inputs{frame->get(), targets->get(), target_length->get(), state_1->get(),
                                                state_2->get()};
    std::vector<const char*> output_names;
    for (const auto& output : parts.decoder_joint.outputs) output_names.push_back(output.name.c_str());
    std::vector<OrtValue*> outputs(output_names.size());
    OrtSession* session = parts.decoder_joint.session.get();

    for (auto _ : state) {
        for (std::size_t i = 0; i < steps; ++i) {
            OrtStatus* status = onnx::api().Run(session, nullptr, input_names.data(), inputs.data(), inputs.size(),
                                                output_names.data(), output_names.size(), outputs.data());
            if (status != nullptr) {
                state.SkipWithError(onnx::api().GetErrorMessage(status));
                onnx::api().ReleaseStatus(status);
                return;
            }
            for (OrtValue*& value : outputs) {
                onnx::api().ReleaseValue(value);
                value = nullptr;
            }
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps));
}

BENCHMARK(BM_DecoderLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareRuns)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median CPU time per step and prints the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            const auto steps = run.counters.find("steps");
            if (steps == run.counters.end() || steps->second.value == 0) continue;
            per_step_[run.run_name.function_name] = run.GetAdjustedCPUTime() / steps->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto loop = per_step_.find("BM_DecoderLoop");
        const auto bare = per_step_.find("BM_BareRuns");
        if (loop == per_step_.end() || bare == per_step_.end()) return;
        const double overhead = (loop->second - bare->second) / bare->second;
        std::printf("decoder loop %.4f ms/step, bare runs %.4f ms/step (CPU): overhead %.2f%% per step (target < 5%%)\n",
                    loop->second, bare->second, overhead * 100.0);
    }

private:
    std::map<std::string, double> per_step_;
};

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kestrune::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
