// Moonshine speech to text: one encoder run, then the merged decoder step by
// step, feeding one token and the key/value cache each time.

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "decode/greedy.hpp"
#include "error.hpp"
#include "onnx/moonshine/model.hpp"

namespace kestrune {

namespace {

using onnx::Tensor;

// Samples are at 16 kHz, so these bounds are 1,600 and 1,024,000 samples.
constexpr float MOONSHINE_MIN_SECONDS = 0.1F;
constexpr float MOONSHINE_MAX_SECONDS = 64.0F;
constexpr float SAMPLES_PER_SECOND = 16000.0F;
// Greedy decoding is seeded with token 1 and stops on token 2.
constexpr std::int64_t START_TOKEN = 1;
constexpr std::int64_t EOS_TOKEN = 2;
constexpr std::size_t MAX_REPEATS = 8;
// The second axis of every empty cache tensor created before the first step.
constexpr std::int64_t EMPTY_CACHE_HEADS = 8;

constexpr std::string_view ENCODER_SAMPLES = "input_values";
constexpr std::string_view ENCODER_MASK = "attention_mask";
constexpr std::string_view ENCODER_STATES = "last_hidden_state";
constexpr std::string_view DECODER_MASK = "encoder_attention_mask";
constexpr std::string_view LOGITS = "logits";
constexpr std::size_t LOGITS_AXES = 3;  // batch, sequence, vocabulary

bool declares(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// Gives the position of the first output with that name, or nullopt when the session declares
// none.
std::optional<std::size_t> output_index(const onnx::OnnxSession& session, std::string_view name) {
    for (std::size_t i = 0; i < session.outputs.size(); ++i)
        if (session.outputs[i].name == name) return i;
    return std::nullopt;
}

// Builds a [1, count] int64 mask of ones, with one entry per sample, so no sample is masked out.
EngineResult<Tensor> all_ones(std::size_t count) {
    return from_runtime(Tensor::from_int64s(std::vector<std::int64_t>(count, 1), {1, static_cast<std::int64_t>(count)}));
}

}  // namespace

namespace onnx::moonshine {

EngineResult<Tensor> encode(const MoonshineModel::Parts& model, std::span<const float> samples) {
    const auto length = static_cast<std::int64_t>(samples.size());
    // Copies the samples into a [1, length] float tensor, with a batch of one.
    auto values = from_runtime(Tensor::from_floats(std::vector<float>(samples.begin(), samples.end()), {1, length}));
    if (!values) return std::unexpected(std::move(values.error()));
    std::vector<onnx::NamedInput> inputs{{ENCODER_SAMPLES.data(), &*values}};
    // The mask lives outside the if, so its address, which goes into inputs, stays valid until the
    // run.
    std::optional<Tensor> mask;
    // The mask is passed only when the encoder declares it; some exports take the samples alone.
    if (declares(model.encoder_inputs, ENCODER_MASK)) {
        auto ones = all_ones(samples.size());
        if (!ones) return std::unexpected(std::move(ones.error()));
        mask = std::move(*ones);
        inputs.push_back({ENCODER_MASK.data(), &*mask});
    }
    auto outputs = from_runtime(onnx::run(model.encoder, inputs));
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    for (onnx::NamedOutput& output : *outputs) {
        if (output.name != ENCODER_STATES) continue;
        // The states are read as floats once before being returned, so an unreadable tensor fails
        // here and not later in decoding.
        if (auto read = from_runtime(output.tensor.read_floats()); !read) return std::unexpected(std::move(read.error()));
        return std::move(output.tensor);
    }
    return std::unexpected(missing_output(ENCODER_STATES));
}

}  // namespace onnx::moonshine

namespace {

// One entry of the key/value cache: "past_key_values.{l}.{kind}.{kv}" and the
// index of its "present.{l}.{kind}.{kv}" among the decoder's outputs.
struct CacheEntry {
    std::string name;
    std::optional<std::size_t> present;
    bool cross_attention;  // kind "encoder": computed at step 0 and kept
    Tensor tensor;
};

// Runs the merged decoder for greedy_decode and threads its cache.
class CachedDecoder {
public:
    // Builds the two one-element bool tensors that select the decoder's branch, the optional mask
    // and every cache entry. With 6 layers this makes 6 × 2 × 2 = 24 entries, starting with
    // past_key_values.0.decoder.key.
    static EngineResult<CachedDecoder> create(const MoonshineModel::Parts& model, const Tensor& encoder_states,
                                              std::size_t sample_count) {
        auto first = from_runtime(Tensor::from_bools({0}, {1}));
        auto later = from_runtime(Tensor::from_bools({1}, {1}));
        if (!first) return std::unexpected(std::move(first.error()));
        if (!later) return std::unexpected(std::move(later.error()));
        CachedDecoder decoder(model, encoder_states, std::move(*first), std::move(*later));
        if (declares(model.decoder_inputs, DECODER_MASK)) {
            auto mask = all_ones(sample_count);
            if (!mask) return std::unexpected(std::move(mask.error()));
            decoder.mask_ = std::move(*mask);
        }
        // Walking order: layer, then "decoder" before "encoder", then "key" before "value".
        const auto geometry = onnx::moonshine::decoder_geometry(model.variant);
        for (std::size_t layer = 0; layer < geometry.layers; ++layer) {
            for (const std::string_view kind : {"decoder", "encoder"}) {
                for (const std::string_view kv : {"key", "value"}) {
                    // Empty until the first step fills it: no values, size 0 first.
                    auto empty = from_runtime(Tensor::from_floats({}, {0, EMPTY_CACHE_HEADS, 1, geometry.head_size}));
                    if (!empty) return std::unexpected(std::move(empty.error()));
                    decoder.cache_.push_back(CacheEntry{
                        fmt::format("past_key_values.{}.{}.{}", layer, kind, kv),
                        output_index(model.decoder, fmt::format("present.{}.{}.{}", layer, kind, kv)),
                        kind == "encoder", std::move(*empty)});
                }
            }
        }
        return decoder;
    }

    // Runs one decoder step on a single token and returns the logits of the last sequence
    // position. advance must follow for the same step, because it takes its cache tensors from the
    // outputs stored here.
    EngineResult<std::span<const float>> scores(std::int64_t token, std::size_t step) {
        auto ids = from_runtime(Tensor::from_int64s({token}, {1, 1}));
        if (!ids) return std::unexpected(std::move(ids.error()));
        input_ids_ = std::move(*ids);
        // Inputs hold pointers to members, and the decoder is moved out of create. Rebuilding the
        // list on every call keeps those pointers pointing at the object as it is now.
        inputs_.clear();
        inputs_.push_back({"input_ids", &*input_ids_});
        inputs_.push_back({"encoder_hidden_states", encoder_states_});
        // Step 0 passes false, so the merged decoder runs without a cache. Every later step passes
        // true and reuses the cache.
        inputs_.push_back({"use_cache_branch", step > 0 ? &later_steps_ : &first_step_});
        if (mask_) inputs_.push_back({DECODER_MASK.data(), &*mask_});
        for (const CacheEntry& entry : cache_) inputs_.push_back({entry.name.c_str(), &entry.tensor});

        auto outputs = from_runtime(onnx::run(model_->decoder, inputs_));
        if (!outputs) return std::unexpected(std::move(outputs.error()));
        outputs_ = std::move(*outputs);
        // The logits index is looked up once, at construction; a decoder with no "logits" output
        // fails on its first step.
        if (!logits_) return std::unexpected(missing_output(LOGITS));
        auto logits = from_runtime(outputs_[*logits_].tensor.read_floats());
        if (!logits) return std::unexpected(std::move(logits.error()));
        const auto& shape = logits->shape;
        // Needs three axes with at least one batch row and one position, or indexing below would
        // go out of range.
        if (shape.size() != LOGITS_AXES || shape[0] < 1 || shape[1] < 1)
            return std::unexpected(inference_error(fmt::format("Unexpected logits shape: [{}]", fmt::join(shape, ", "))));
        // Batch row 0, last sequence position, the whole vocabulary.
        const auto vocabulary = static_cast<std::size_t>(shape[2]);
        // For shape [1, 3, V] this starts at offset 2 × V and takes V scores.
        return logits->values.subspan(static_cast<std::size_t>(shape[1] - 1) * vocabulary, vocabulary);
    }

    // The decoder entries take this step's "present" outputs; the
    // cross-attention entries only those of step 0. A missing output keeps the
    // entry as it was.
    EngineResult<void> advance(std::size_t step) {
        // At step 0 every entry with a present output is replaced. After that only the
        // self-attention ("decoder") entries change, so the cross-attention cache computed from
        // the encoder states is reused.
        for (CacheEntry& entry : cache_) {
            if ((entry.cross_attention && step > 0) || !entry.present) continue;
            Tensor& present = outputs_[*entry.present].tensor;
            if (auto read = from_runtime(present.read_floats()); !read) return std::unexpected(std::move(read.error()));
            // Moves the tensor out of the stored outputs; this is safe because those outputs are
            // cleared right after.
            entry.tensor = std::move(present);
        }
        // Drops the remaining outputs, logits included, before the next step replaces them.
        outputs_.clear();
        return {};
    }

private:
    // Keeps pointers to the model parts and the encoder states, so both must outlive the decoder.
    CachedDecoder(const MoonshineModel::Parts& model, const Tensor& encoder_states, Tensor first_step,
                  Tensor later_steps)
        : model_(&model),
          encoder_states_(&encoder_states),
          first_step_(std::move(first_step)),
          later_steps_(std::move(later_steps)),
          logits_(output_index(model.decoder, LOGITS)) {}

    const MoonshineModel::Parts* model_;
    const Tensor* encoder_states_;
    Tensor first_step_;   // use_cache_branch false
    Tensor later_steps_;  // use_cache_branch true
    std::optional<Tensor> mask_;
    std::optional<Tensor> input_ids_;  // this step's token, [1, 1]
    std::optional<std::size_t> logits_;
    std::vector<CacheEntry> cache_;
    std::vector<onnx::NamedInput> inputs_;
    std::vector<onnx::NamedOutput> outputs_;
};

// Fails the build if CachedDecoder stops meeting the stepper requirements that greedy_decode
// expects.
static_assert(decode::GreedyStepper<CachedDecoder>);

}  // namespace

namespace onnx::moonshine {

EngineResult<std::vector<std::int64_t>> decode(const MoonshineModel::Parts& model, const Tensor& encoder_states,
                                               std::size_t sample_count, std::size_t max_length) {
    // The cache tensors are sized from the model's variant, and the mask length comes from
    // sample_count.
    auto decoder = CachedDecoder::create(model, encoder_states, sample_count);
    if (!decoder) return std::unexpected(std::move(decoder.error()));
    return decode::greedy_decode(*decoder, {.start_token = START_TOKEN,
                                            .end_token = EOS_TOKEN,
                                            .max_repeats = MAX_REPEATS,
                                            .max_length = max_length});
}

}  // namespace onnx::moonshine

EngineResult<std::vector<std::int64_t>> MoonshineModel::generate(std::span<const float> samples,
                                                                 std::size_t max_length) const {
    // For example, 8,000 samples are 0.5 s and accepted, while 1,000 samples are 0.0625 s and
    // rejected with "got 0.06s".
    const float seconds = static_cast<float>(samples.size()) / SAMPLES_PER_SECOND;
    if (seconds < MOONSHINE_MIN_SECONDS || seconds > MOONSHINE_MAX_SECONDS)
        return std::unexpected(
            inference_error(fmt::format("Audio duration must be between 0.1s and 64s, got {:.2f}s", seconds)));

    auto states = onnx::moonshine::encode(*parts_, samples);
    if (!states) return std::unexpected(std::move(states.error()));
    // The sample count is passed on so the decoder's mask matches the encoder's input length.
    return onnx::moonshine::decode(*parts_, *states, samples.size(), max_length);
}

EngineResult<TranscriptionResult> MoonshineModel::recognize(std::span<const float> samples,
                                                            std::size_t max_length) const {
    auto tokens = generate(samples, max_length);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    // Moonshine gives no token times, so the result carries text only and no segments.
    return TranscriptionResult{onnx::moonshine::tokens_to_text(parts_->tokenizer, *tokens), std::nullopt};
}

}  // namespace kestrune
