// The greedy decoder loop against a bare loop of ONNX Runtime Run calls on the
// same decoder-joint session, at a real model's sizes. The loop's own work per
// step (building inputs, reading outputs, choosing the token, keeping states)
// should stay well under 5% of the run itself; the overhead is printed at the end.

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "onnx/parakeet/model.hpp"
#include "loop_overhead.hpp"
#include "single_thread_session.hpp"

namespace kestrune {
namespace {

using bench::single_thread_session;

constexpr std::size_t FRAME_WIDTH = 1024;
// The tone classes the bench model's encoder gives for its full utterance:
// four frames of lead-in, then "emit up to 12" and "up to 14", then silence.
constexpr std::array<std::size_t, 8> FRAME_CLASSES{0, 0, 0, 0, 12, 14, 0, 0};
constexpr std::size_t EXPECTED_TOKENS = 14;

constexpr const char* BENCH_MODEL = SORVANTEL_BUILD_DIR "/fixtures/parakeet/bench_model";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "cannot load the bench model: %s\n", what.c_str());
    std::exit(1);
}

const ParakeetModel::Parts& bench_parts() {
    static const ParakeetModel model = [] {
        auto loaded = ParakeetModel::load(BENCH_MODEL, Quantization::Int8);
        if (!loaded) fail(loaded.error().text());
        return std::move(*loaded);
    }();
    static const ParakeetModel::Parts parts = [] {
        ParakeetModel::Parts single = model.parts();
        auto session =
            single_thread_session(onnx::resolve_model_file(BENCH_MODEL, "decoder_joint-model", Quantization::Int8));
        if (!session) fail(session.error());
        single.decoder_joint.session = std::move(*session);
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
std::size_t step_count(const onnx::parakeet::GreedyTokens& tokens, std::size_t frame_count) {
    std::map<std::size_t, std::size_t> per_frame;
    for (std::size_t frame : tokens.frames) ++per_frame[frame];
    std::size_t capped = 0;
    for (const auto& [frame, count] : per_frame)
        if (count == onnx::parakeet::MAX_SYMBOLS_PER_FRAME) ++capped;
    return tokens.ids.size() + frame_count - capped;
}

std::size_t search_steps(const ParakeetModel::Parts& parts) {
    auto found = onnx::parakeet::greedy_search(parts, encoder_frames(), FRAME_WIDTH, FRAME_CLASSES.size());
    return found ? step_count(*found, FRAME_CLASSES.size()) : 0;
}

void BM_DecoderLoop(benchmark::State& state) {
    const ParakeetModel::Parts& parts = bench_parts();
    const std::vector<float> frames = encoder_frames();
    const std::size_t steps = search_steps(parts);
    for (auto _ : state) {
        auto tokens = onnx::parakeet::greedy_search(parts, frames, FRAME_WIDTH, FRAME_CLASSES.size());
        if (!tokens) {
            state.SkipWithError(tokens.error().text().c_str());
            return;
        }
        if (tokens->ids.size() != EXPECTED_TOKENS) {
            state.SkipWithError("the bench model did not give its whole script");
            return;
        }
        benchmark::DoNotOptimize(tokens->ids.data());
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps));
}

// The decoder-joint runs of one search as a bare loop: inputs made once, the
// runtime's Run called directly, its outputs released.
class BareRuns {
public:
    explicit BareRuns(const ParakeetModel::Parts& parts) : session_(parts.decoder_joint.session.get()) {
        const std::int64_t width = FRAME_WIDTH;
        const std::int64_t state_width = parts.decoder_joint.inputs[3].value_type->shape[2];
        tensors_.push_back(*onnx::Tensor::from_floats(std::vector<float>(FRAME_WIDTH), {1, width, 1}));
        tensors_.push_back(*onnx::Tensor::from_int32s({parts.blank_idx}, {1, 1}));
        tensors_.push_back(*onnx::Tensor::from_int32s({1}, {1}));
        tensors_.push_back(*onnx::Tensor::from_floats(std::vector<float>(2 * state_width), {2, 1, state_width}));
        tensors_.push_back(*onnx::Tensor::from_floats(std::vector<float>(2 * state_width), {2, 1, state_width}));
        for (const onnx::Tensor& tensor : tensors_) inputs_.push_back(tensor.get());
        for (const auto& output : parts.decoder_joint.outputs) output_names_.push_back(output.name.c_str());
        outputs_.resize(output_names_.size());
    }

    // Empty on success, else the runtime's message.
    std::string run(std::size_t steps) {
        for (std::size_t i = 0; i < steps; ++i) {
            OrtStatus* status = onnx::api().Run(session_, nullptr, INPUT_NAMES.data(), inputs_.data(), inputs_.size(),
                                                output_names_.data(), output_names_.size(), outputs_.data());
            for (OrtValue*& value : outputs_) {
                onnx::OrtPtr<OrtValue> released(value);
                value = nullptr;
            }
            if (auto ok = onnx::check(status); !ok) return ok.error().message;
        }
        return {};
    }

private:
    static constexpr std::array<const char*, 5> INPUT_NAMES{"encoder_outputs", "targets", "target_length",
                                                            "input_states_1", "input_states_2"};
    OrtSession* session_;
    std::vector<onnx::Tensor> tensors_;
    std::vector<const OrtValue*> inputs_;
    std::vector<const char*> output_names_;
    std::vector<OrtValue*> outputs_;
};

void BM_BareRuns(benchmark::State& state) {
    const ParakeetModel::Parts& parts = bench_parts();
    const std::size_t steps = search_steps(parts);
    BareRuns bare(parts);
    for (auto _ : state) {
        if (std::string error = bare.run(steps); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps));
}

void BM_LoopOverBare(benchmark::State& state) {
    const ParakeetModel::Parts& parts = bench_parts();
    const std::vector<float> frames = encoder_frames();
    const std::size_t steps = search_steps(parts);
    BareRuns bare(parts);
    bench::measure_loop_over_bare(
        state, [&] { return onnx::parakeet::greedy_search(parts, frames, FRAME_WIDTH, FRAME_CLASSES.size()); },
        [&] { return bare.run(steps); });
}

BENCHMARK(BM_DecoderLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareRuns)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoopOverBare)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Prints the decoder loop's overhead per step over the bare runs at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (const auto found = run.counters.find("overhead_pct"); found != run.counters.end())
                overhead_pct_ = found->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (overhead_pct_)
            std::printf("decoder loop overhead per step over bare runs: %.2f%% (target < 5%%)\n", *overhead_pct_);
    }

private:
    std::optional<double> overhead_pct_;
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
