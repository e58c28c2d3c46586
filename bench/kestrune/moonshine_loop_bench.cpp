// The Moonshine decoding loop against a bare loop of ONNX Runtime Run calls on
// the same merged decoder session, with a decoder that does about the work of
// the real base model per step. The loop's own work per step (building the
// inputs, reading the scores, choosing the token, threading the cache) should
// stay well under 5% of the runs themselves; the overhead is printed as
// overhead_pct.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "onnx/moonshine/model.hpp"
#include "loop_overhead.hpp"
#include "single_thread_session.hpp"

namespace kestrune {
namespace {

using bench::single_thread_session;

constexpr const char* BENCH_MODEL = SORVANTEL_BUILD_DIR "/fixtures/moonshine/bench";
constexpr std::size_t SAMPLES = 48000;  // 3 s
constexpr std::size_t MAX_LENGTH = 18;  // the engine's budget for 3 s of the base model
constexpr std::size_t EXPECTED_TOKENS = 14;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "cannot set up the Moonshine bench model: %s\n", what.c_str());
    std::exit(1);
}

const MoonshineModel::Parts& bench_parts() {
    static const MoonshineModel model = [] {
        auto loaded = MoonshineModel::load(BENCH_MODEL, MoonshineVariant::Base, Quantization::None);
        if (!loaded) fail(loaded.error().text());
        return std::move(*loaded);
    }();
    static const MoonshineModel::Parts parts = [] {
        MoonshineModel::Parts single = model.parts();
        auto session = single_thread_session(std::filesystem::path(BENCH_MODEL) / "decoder_model_merged.onnx");
        if (!session) fail(session.error());
        single.decoder.session = std::move(*session);
        return single;
    }();
    return parts;
}

const onnx::Tensor& encoder_states() {
    static const onnx::Tensor states = [] {
        std::vector<float> samples(SAMPLES);
        for (std::size_t i = 0; i < SAMPLES; ++i)
            samples[i] = 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
        auto encoded = onnx::moonshine::encode(bench_parts(), samples);
        if (!encoded) fail(encoded.error().text());
        return std::move(*encoded);
    }();
    return states;
}

std::vector<std::int64_t> decode_once() {
    auto tokens = onnx::moonshine::decode(bench_parts(), encoder_states(), SAMPLES, MAX_LENGTH);
    if (!tokens) fail(tokens.error().text());
    if (tokens->size() != EXPECTED_TOKENS) fail(fmt::format("{} tokens instead of {}", tokens->size(), EXPECTED_TOKENS));
    return *tokens;
}

// The decoder runs of one decoding as a bare loop: the runtime's Run called
// directly with the same tokens, the present outputs handed back as the next
// step's cache without any check, everything else released.
class BareRuns {
public:
    BareRuns(const MoonshineModel::Parts& parts, std::vector<std::int64_t> tokens)
        : session_(parts.decoder.session.get()), tokens_(std::move(tokens)) {
        for (const auto& output : parts.decoder.outputs) output_names_.push_back(output.name.c_str());
        for (const auto& input : parts.decoder.inputs) input_names_.push_back(input.name.c_str());
        first_ = std::move(*onnx::Tensor::from_bools({0}, {1}));
        later_ = std::move(*onnx::Tensor::from_bools({1}, {1}));
        for (std::int64_t token : tokens_) ids_.push_back(std::move(*onnx::Tensor::from_int64s({token}, {1, 1})));
    }

    // Empty on success, else the runtime's message.
    std::string run() {
        std::vector<onnx::Tensor> cache;
        for (std::size_t i = 0; i < CACHE_ENTRIES; ++i)
            cache.push_back(std::move(*onnx::Tensor::from_floats({}, {0, 8, 1, 52})));
        std::vector<const OrtValue*> inputs(input_names_.size());
        std::vector<OrtValue*> outputs(output_names_.size());
        for (std::size_t step = 0; step < tokens_.size(); ++step) {
            // Declared order: input_ids, encoder_hidden_states, the cache, use_cache_branch.
            inputs[0] = ids_[step].get();
            inputs[1] = encoder_states().get();
            for (std::size_t i = 0; i < CACHE_ENTRIES; ++i) inputs[2 + i] = cache[i].get();
            inputs.back() = (step > 0 ? *later_ : *first_).get();
            std::fill(outputs.begin(), outputs.end(), nullptr);
            OrtStatus* status = onnx::api().Run(session_, nullptr, input_names_.data(), inputs.data(), inputs.size(),
                                                output_names_.data(), output_names_.size(), outputs.data());
            if (auto ok = onnx::check(status); !ok) return ok.error().message;
            onnx::Tensor logits(outputs[0]);
            for (std::size_t i = 0; i < CACHE_ENTRIES; ++i) {
                onnx::Tensor present(outputs[1 + i]);
                const bool cross_attention = (i / 2) % 2 == 1;
                if (step == 0 || !cross_attention) cache[i] = std::move(present);
            }
        }
        return {};
    }

private:
    static constexpr std::size_t CACHE_ENTRIES = 32;
    OrtSession* session_;
    std::vector<std::int64_t> tokens_;
    std::vector<const char*> input_names_;
    std::vector<const char*> output_names_;
    std::vector<onnx::Tensor> ids_;
    std::optional<onnx::Tensor> first_;
    std::optional<onnx::Tensor> later_;
};

void BM_MoonshineDecodeLoop(benchmark::State& state) {
    const MoonshineModel::Parts& parts = bench_parts();
    for (auto _ : state) {
        auto tokens = onnx::moonshine::decode(parts, encoder_states(), SAMPLES, MAX_LENGTH);
        if (!tokens) {
            state.SkipWithError(tokens.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(tokens->data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EXPECTED_TOKENS));
}

void BM_MoonshineBareRuns(benchmark::State& state) {
    BareRuns bare(bench_parts(), decode_once());
    for (auto _ : state) {
        if (std::string error = bare.run(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EXPECTED_TOKENS));
}

void BM_MoonshineLoopOverBare(benchmark::State& state) {
    const MoonshineModel::Parts& parts = bench_parts();
    BareRuns bare(parts, decode_once());
    bench::measure_loop_over_bare(
        state, [&] { return onnx::moonshine::decode(parts, encoder_states(), SAMPLES, MAX_LENGTH); },
        [&] { return bare.run(); });
}

BENCHMARK(BM_MoonshineDecodeLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MoonshineBareRuns)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MoonshineLoopOverBare)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace kestrune
