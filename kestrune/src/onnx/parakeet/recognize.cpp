// Parakeet speech to text: the preprocessor and the encoder once over the
// batch, then the greedy transducer search over each row's encoder frames.

#include "onnx/parakeet/model.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "decode/argmax.hpp"
#include "decode/tokens.hpp"
#include "decode/transcript.hpp"
#include "error.hpp"
#include "onnx/tensor_size.hpp"

namespace kestrune {

using onnx::NamedInput;
using onnx::NamedOutput;
using onnx::Tensor;

namespace {

// The output called `name`, taken out of `outputs`.
EngineResult<Tensor> take_output(std::vector<NamedOutput>& outputs, std::string_view name) {
    // Linear search by name. The first match is moved out, so that entry is left moved-from and
    // should not be taken twice.
    for (NamedOutput& output : outputs)
        if (output.name == name) return std::move(output.tensor);
    return std::unexpected(missing_output(name));
}

// A zero state shaped [d0, 1, d2] from the decoder's declared state input.
EngineResult<Tensor> initial_state(const onnx::OnnxSession& decoder, const char* name) {
    // The shape comes from the decoder's input description. For a declared [2, -1, 640] the state
    // is [2, 1, 640], 1280 zeros, with the middle axis set to 1 for a single row.
    const onnx::ValueDescription* input = onnx::find_input(decoder, name);
    if (input == nullptr) return std::unexpected(inference_error(fmt::format("Missing input: {}", name)));
    // An input that is not a tensor has no value_type, so its shape cannot be read.
    if (!input->value_type)
        return std::unexpected(inference_error(fmt::format("Failed to get tensor shape for {}", name)));
    const std::vector<std::int64_t>& declared = input->value_type->shape;
    // Without fixed first and third sizes there is no zero state to start from.
    if (declared.size() < 3 || declared[0] <= 0 || declared[2] <= 0)
        return std::unexpected(inference_error(
            fmt::format("Unsupported shape for {}: it needs three axes with fixed first and third sizes", name)));
    std::vector<std::int64_t> shape{declared[0], 1, declared[2]};
    const auto count = onnx::checked_value_count(name, shape, sizeof(float));
    if (!count) return std::unexpected(count.error());
    return from_runtime(Tensor::from_floats(std::vector<float>(*count, 0.0f), std::move(shape)));
}

// A new state as the decoder gave it; it must have three axes.
EngineResult<void> check_state(const Tensor& state) {
    // read_floats also rejects a state that is not a float tensor, before the search keeps it for
    // the next step.
    auto view = from_runtime(state.read_floats());
    if (!view) return std::unexpected(view.error());
    if (view->shape.size() != 3) return std::unexpected(shape_error(ShapeErrorKind::IncompatibleShape));
    return {};
}

}  // namespace

namespace onnx::parakeet {

EngineResult<GreedyTokens> greedy_search(const ParakeetModel::Parts& model, std::span<const float> frames,
                                         std::size_t width, std::size_t frame_count) {
    // Each step runs the decoder-joint network on one encoder frame, the last emitted token and
    // the two recurrent states. It then either emits a token or advances to the next frame.
    const onnx::OnnxSession& decoder = model.decoder_joint;
    auto state_1 = initial_state(decoder, "input_states_1");
    if (!state_1) return std::unexpected(state_1.error());
    auto state_2 = initial_state(decoder, "input_states_2");
    if (!state_2) return std::unexpected(state_2.error());
    // Target length is always 1, since each step feeds one previous token; it is made once and
    // reused.
    auto target_length = from_runtime(Tensor::from_int32s({1}, {1}));
    if (!target_length) return std::unexpected(target_length.error());

    // One frame is fed as batch 1, `width` channels and one time step, the same axis order as the
    // encoder's [batch, width, frames] output.
    const auto frame_shape = std::vector<std::int64_t>{1, static_cast<std::int64_t>(width), 1};
    GreedyTokens emitted;
    std::size_t t = 0;
    std::size_t on_frame = 0;
    while (t < frame_count) {
        // `frames` is row-major [frame_count, width], so frame t starts t * width values in; for
        // width 4, frame 2 covers values 8 to 11.
        const float* frame_start = frames.data() + t * width;
        auto frame =
            from_runtime(Tensor::from_floats(std::vector<float>(frame_start, frame_start + width), frame_shape));
        if (!frame) return std::unexpected(frame.error());
        // The decoder is conditioned on the last emitted id, or on the blank id before anything is
        // emitted.
        const std::int32_t previous = emitted.ids.empty() ? model.blank_idx : emitted.ids.back();
        auto targets = from_runtime(Tensor::from_int32s({previous}, {1, 1}));
        if (!targets) return std::unexpected(targets.error());

        const NamedInput inputs[] = {{"encoder_outputs", &*frame},
                                     {"targets", &*targets},
                                     {"target_length", &*target_length},
                                     {"input_states_1", &*state_1},
                                     {"input_states_2", &*state_2}};
        auto outputs = from_runtime(onnx::run(decoder, inputs));
        if (!outputs) return std::unexpected(outputs.error());
        auto scores_tensor = take_output(*outputs, "outputs");
        if (!scores_tensor) return std::unexpected(scores_tensor.error());
        auto next_1 = take_output(*outputs, "output_states_1");
        if (!next_1) return std::unexpected(next_1.error());
        auto next_2 = take_output(*outputs, "output_states_2");
        if (!next_2) return std::unexpected(next_2.error());
        auto scores = from_runtime(scores_tensor->read_floats());
        if (!scores) return std::unexpected(scores.error());
        if (auto ok = check_state(*next_1); !ok) return std::unexpected(ok.error());
        if (auto ok = check_state(*next_2); !ok) return std::unexpected(ok.error());
        // Batch row 0 of the scores: there must be one.
        if (scores->shape.empty() || scores->shape[0] <= 0)
            return std::unexpected(shape_error(ShapeErrorKind::OutOfBounds));
        // Values per batch row: a shape starting with 2 over 20 values gives rows of 10, and only
        // the first row is scored.
        const std::size_t row = scores->values.size() / static_cast<std::size_t>(scores->shape[0]);

        const auto token = decode::argmax_later_on_ties(scores->values.first(row), model.vocab_size);
        // A failed argmax is handled like a blank: the frame advances and nothing is emitted.
        if (!token || *token == static_cast<std::size_t>(model.blank_idx)) {
            // A blank keeps the states from before it and moves to the next frame.
            ++t;
            on_frame = 0;
            continue;
        }
        // After a real token the decoder's new states replace the old ones, and the search stays
        // on frame t to look for more tokens.
        state_1 = std::move(next_1);
        state_2 = std::move(next_2);
        emitted.ids.push_back(static_cast<std::int32_t>(*token));
        emitted.frames.push_back(t);
        // Each frame yields at most MAX_SYMBOLS_PER_FRAME ids before the search is forced onward,
        // so the loop always ends.
        if (++on_frame == MAX_SYMBOLS_PER_FRAME) {
            ++t;
            on_frame = 0;
        }
    }
    return emitted;
}

// Runs the preprocessor over the batch waveforms and the encoder over its features. Then runs
// greedy_search on each row, cut to its encoded length, and turns the ids into tokens, text and
// per-token times.
EngineResult<std::vector<ParakeetBatchResult>> infer(const ParakeetModel::Parts& model, std::vector<float> waveforms,
                                                     std::vector<std::int64_t> lengths) {
    std::vector<ParakeetBatchResult> rows;
    // An empty batch returns no rows without running any network.
    if (lengths.empty()) return rows;
    const auto batch = static_cast<std::int64_t>(lengths.size());
    // Rows are of equal length, so the per-row count is a plain division: 2 rows in 32000 values
    // make a [2, 16000] tensor.
    const auto samples = static_cast<std::int64_t>(waveforms.size() / lengths.size());

    auto wave = from_runtime(Tensor::from_floats(std::move(waveforms), {batch, samples}));
    if (!wave) return std::unexpected(wave.error());
    auto wave_lengths = from_runtime(Tensor::from_int64s(std::move(lengths), {batch}));
    if (!wave_lengths) return std::unexpected(wave_lengths.error());
    const NamedInput pre_inputs[] = {{"waveforms", &*wave}, {"waveforms_lens", &*wave_lengths}};
    auto pre_outputs = from_runtime(onnx::run(model.preprocessor, pre_inputs));
    if (!pre_outputs) return std::unexpected(pre_outputs.error());
    auto features = take_output(*pre_outputs, "features");
    if (!features) return std::unexpected(features.error());
    auto features_lens = take_output(*pre_outputs, "features_lens");
    if (!features_lens) return std::unexpected(features_lens.error());
    // These reads only confirm that the features are float and their lengths int64; the tensors
    // themselves go to the encoder.
    if (auto read = from_runtime(features->read_floats()); !read) return std::unexpected(read.error());
    if (auto read = from_runtime(features_lens->read_int64s()); !read) return std::unexpected(read.error());

    const NamedInput encoder_inputs[] = {{"audio_signal", &*features}, {"length", &*features_lens}};
    auto encoder_outputs = from_runtime(onnx::run(model.encoder, encoder_inputs));
    if (!encoder_outputs) return std::unexpected(encoder_outputs.error());
    auto encoded_tensor = take_output(*encoder_outputs, "outputs");
    if (!encoded_tensor) return std::unexpected(encoded_tensor.error());
    auto lengths_tensor = take_output(*encoder_outputs, "encoded_lengths");
    if (!lengths_tensor) return std::unexpected(lengths_tensor.error());
    auto encoded = from_runtime(encoded_tensor->read_floats());
    if (!encoded) return std::unexpected(encoded.error());
    auto encoded_lengths = from_runtime(lengths_tensor->read_int64s());
    if (!encoded_lengths) return std::unexpected(encoded_lengths.error());
    // The encoder output must be rank 3, read as [batch, width, frames].
    if (encoded->shape.size() != 3) return std::unexpected(shape_error(ShapeErrorKind::IncompatibleShape));

    const auto encoded_rows = static_cast<std::size_t>(encoded->shape[0]);
    const auto width = static_cast<std::size_t>(encoded->shape[1]);
    const auto frame_count = static_cast<std::size_t>(encoded->shape[2]);
    // Only rows that have both encoder values and a length are searched; extra entries in either
    // are left out.
    const std::size_t row_count = std::min(encoded_rows, encoded_lengths->values.size());
    for (std::size_t b = 0; b < row_count; ++b) {
        const std::int64_t length = encoded_lengths->values[b];
        // A negative length, or one past the frame axis, would read outside the row, so it fails
        // the whole batch.
        if (length < 0 || static_cast<std::size_t>(length) > frame_count)
            return std::unexpected(inference_error(
                fmt::format("Encoded length {} is outside the {} encoder frames", length, frame_count)));
        const auto valid = static_cast<std::size_t>(length);
        // The row's frame block is sized from [length, width], with the count checked before
        // allocation.
        const std::int64_t frames_shape[] = {length, encoded->shape[1]};
        const auto frames_count = onnx::checked_value_count("outputs", frames_shape, sizeof(float));
        if (!frames_count) return std::unexpected(frames_count.error());
        // [D, T] to [T, D], so that one frame is contiguous.
        const float* row = encoded->values.data() + b * width * frame_count;
        std::vector<float> frames(*frames_count);
        for (std::size_t t = 0; t < valid; ++t)
            for (std::size_t d = 0; d < width; ++d) frames[t * width + d] = row[d * frame_count + t];

        // Only the first `valid` frames are searched; padded frames past the encoded length are
        // never read.
        auto found = greedy_search(model, frames, width, valid);
        if (!found) return std::unexpected(found.error());
        ParakeetBatchResult result;
        // Tokens come from the vocabulary by id. The text and each token's time are derived from
        // them and from the emitting frames.
        result.tokens = decode::ids_to_tokens(found->ids, model.vocab);
        result.text = decode::join_tokens(result.tokens);
        result.timestamps = decode::frames_to_seconds(found->frames);
        rows.push_back(std::move(result));
    }
    return rows;
}

}  // namespace onnx::parakeet

namespace {

// recognize_padded on samples the caller no longer needs, so they are not copied again.
EngineResult<TranscriptionResult> recognize_owned(const ParakeetModel::Parts& parts, std::vector<float> samples,
                                                  TimestampGranularity granularity) {
    // A batch of one whose length is the whole sample count.
    const auto length = static_cast<std::int64_t>(samples.size());
    auto rows = onnx::parakeet::infer(parts, std::move(samples), {length});
    if (!rows) return std::unexpected(rows.error());
    // infer gives no row if the encoder returned no rows or no lengths.
    if (rows->empty()) return std::unexpected(inference_error("No transcription result returned"));
    onnx::parakeet::ParakeetBatchResult& row = rows->front();
    return TranscriptionResult{std::move(row.text), decode::build_segments(row.tokens, row.timestamps, granularity)};
}

}  // namespace

EngineResult<TranscriptionResult> ParakeetModel::recognize_padded(std::span<const float> samples,
                                                                  TimestampGranularity granularity) const {
    // Copies the samples and adds no lead-in, so segment times are not shifted here.
    return recognize_owned(*parts_, std::vector<float>(samples.begin(), samples.end()), granularity);
}

EngineResult<TranscriptionResult> ParakeetModel::recognize(std::span<const float> samples,
                                                           const ParakeetOptions& options) const {
    // Prepends PARAKEET_LEAD_IN_SAMPLES zeros: 16000 samples become a 20000-sample buffer with the
    // audio starting at index 4000.
    std::vector<float> padded(onnx::parakeet::PARAKEET_LEAD_IN_SAMPLES + samples.size(), 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + onnx::parakeet::PARAKEET_LEAD_IN_SAMPLES);
    auto result =
        recognize_owned(*parts_, std::move(padded), options.granularity.value_or(TimestampGranularity::Token));
    if (!result) return result;
    // Segments are passed to shift_segments only on this path, the one that added the lead-in.
    decode::shift_segments(*result);
    return result;
}

}  // namespace kestrune
