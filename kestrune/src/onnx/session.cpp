/*
 * Wraps the ONNX Runtime C API with one process-wide environment, sessions that record each input
 * and output name with its tensor element type and shape, tensors that own the vector their data
 * lives in, and runs that request every declared output by name. create_session gets the shared
 * environment, sets the session options, checks that the file exists, opens the session and
 * describes its inputs and outputs. Tensors share one CPU memory description. Readers get spans
 * over the runtime's buffers that stay valid only while the Tensor lives. Every runtime status
 * passes through check, which turns a failure into a RuntimeError carrying the runtime's message.
 */
#include "onnx/session.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "files.hpp"

namespace kestrune::onnx {

namespace {

// unique_ptr deleter that releases the memory description through the runtime API.
struct MemoryInfoReleaser {
    void operator()(OrtMemoryInfo* p) const { api().ReleaseMemoryInfo(p); }
};

// The runtime's own log messages are not shown anywhere.
void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

struct Environment {
    OrtEnv* env = nullptr;  // kept until the process ends
    std::string error;
};

// One environment per process, made by the first session; the static's
// initialisation is guarded, so two first calls make one environment.
const Environment& environment() {
    // Built once: on failure `env` stays null and `error` keeps the message, so every later
    // create_session returns that same error without trying again.
    static const Environment instance = [] {
        Environment made;
        OrtEnv* env = nullptr;
        if (auto created = check(api().CreateEnvWithCustomLogger(discard_log, nullptr, ORT_LOGGING_LEVEL_WARNING,
                                                                 "kestrune", &env));
            !created) {
            made.error = created.error().message;
            return made;
        }
        // If telemetry cannot be turned off, the new environment is released and the failure
        // recorded, so no half-set environment is kept.
        if (auto quiet = check(api().DisableTelemetryEvents(env)); !quiet) {
            api().ReleaseEnv(env);
            made.error = quiet.error().message;
            return made;
        }
        made.env = env;
        return made;
    }();
    return instance;
}

// Every tensor made by Tensor::make describes its memory through this one CPU description, which
// is released at process exit.
const OrtMemoryInfo* cpu_memory() {
    static const std::unique_ptr<OrtMemoryInfo, MemoryInfoReleaser> info = [] {
        OrtMemoryInfo* made = nullptr;
        // Creating plain CPU memory info cannot fail; a failure leaves null,
        // which the tensor creation then reports.
        OrtStatus* status = api().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &made);
        if (status != nullptr) api().ReleaseStatus(status);
        return std::unique_ptr<OrtMemoryInfo, MemoryInfoReleaser>(made);
    }();
    return info.get();
}

// `inputs` picks the input or the output side of the session. Each value gives a name, and a
// tensor value also gives its element type and shape; values that are not tensors are left with no
// value_type.
RuntimeResult<std::vector<ValueDescription>> describe(OrtSession* session, bool inputs) {
    const OrtApi& ort = api();
    std::size_t count = 0;
    if (auto ok = check(inputs ? ort.SessionGetInputCount(session, &count) : ort.SessionGetOutputCount(session, &count));
        !ok)
        return std::unexpected(ok.error());
    OrtAllocator* allocator = nullptr;
    if (auto ok = check(ort.GetAllocatorWithDefaultOptions(&allocator)); !ok) return std::unexpected(ok.error());
    // Names are allocated by the runtime's allocator and must be freed through it; the status from
    // AllocatorFree is released and ignored.
    auto free_name = [allocator](char* p) { OrtPtr<OrtStatus> ignored(api().AllocatorFree(allocator, p)); };

    std::vector<ValueDescription> descriptions;
    descriptions.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* raw_name = nullptr;
        if (auto ok = check(inputs ? ort.SessionGetInputName(session, i, allocator, &raw_name)
                                   : ort.SessionGetOutputName(session, i, allocator, &raw_name));
            !ok)
            return std::unexpected(ok.error());
        std::unique_ptr<char, decltype(free_name)> name(raw_name, free_name);

        OrtTypeInfo* raw_info = nullptr;
        if (auto ok = check(inputs ? ort.SessionGetInputTypeInfo(session, i, &raw_info)
                                   : ort.SessionGetOutputTypeInfo(session, i, &raw_info));
            !ok)
            return std::unexpected(ok.error());
        OrtPtr<OrtTypeInfo> info(raw_info);

        // The name is copied out here, before the allocator's buffer is freed at the end of this
        // iteration.
        ValueDescription description{name.get(), std::nullopt};
        ONNXType type = ONNX_TYPE_UNKNOWN;
        if (auto ok = check(ort.GetOnnxTypeFromTypeInfo(info.get(), &type)); !ok) return std::unexpected(ok.error());
        if (type == ONNX_TYPE_TENSOR) {
            const OrtTensorTypeAndShapeInfo* tensor_info = nullptr;  // owned by `info`
            TensorType tensor;
            std::size_t rank = 0;
            if (auto ok = check(ort.CastTypeInfoToTensorInfo(info.get(), &tensor_info)); !ok)
                return std::unexpected(ok.error());
            if (auto ok = check(ort.GetTensorElementType(tensor_info, &tensor.element_type)); !ok)
                return std::unexpected(ok.error());
            // Axes the model leaves unfixed come back as -1, which callers such as initial_state
            // test for.
            if (auto ok = check(ort.GetDimensionsCount(tensor_info, &rank)); !ok) return std::unexpected(ok.error());
            tensor.shape.resize(rank);
            if (auto ok = check(ort.GetDimensions(tensor_info, tensor.shape.data(), rank)); !ok)
                return std::unexpected(ok.error());
            description.value_type = std::move(tensor);
        }
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

// Used only in the read mismatch message; any element type not listed shares one phrase.
const char* type_name(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
        default: return "another element type";
    }
}

}  // namespace

// The function table for the API version these headers declare, fetched on first use and kept.
const OrtApi& api() {
    static const OrtApi& table = *OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return table;
}

// A null status means success. Otherwise the status is owned here and its message read into the
// error; it is released when the function returns.
RuntimeResult<void> check(OrtStatus* status) {
    if (status == nullptr) return {};
    OrtPtr<OrtStatus> owned(status);
    return std::unexpected(RuntimeError{api().GetErrorMessage(status)});
}

// Options are set in a fixed order, and any failing setter aborts creation. The session is opened
// only after the file is known to exist, then described twice, inputs first.
RuntimeResult<OnnxSession> create_session(const std::filesystem::path& path, std::optional<unsigned> intra_op_threads) {
    const Environment& env = environment();
    // A failed environment fails every session with its stored message.
    if (env.env == nullptr) return std::unexpected(RuntimeError{env.error});
    const OrtApi& ort = api();

    OrtSessionOptions* raw_options = nullptr;
    if (auto ok = check(ort.CreateSessionOptions(&raw_options)); !ok) return std::unexpected(ok.error());
    OrtPtr<OrtSessionOptions> options(raw_options);

    // Device selection is left to the runtime's efficiency policy rather than a fixed execution
    // provider.
    if (auto ok = check(ort.SessionOptionsSetEpSelectionPolicy(options.get(),
                                                               OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = check(ort.SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT)); !ok)
        return std::unexpected(ok.error());
    // Absent or 0 leaves the runtime's own thread count; other values are cast to int.
    if (intra_op_threads && *intra_op_threads != 0) {
        if (auto ok = check(ort.SetIntraOpNumThreads(options.get(), static_cast<int>(*intra_op_threads))); !ok)
            return std::unexpected(ok.error());
    }
    if (auto ok = check(ort.SetSessionExecutionMode(options.get(), ORT_PARALLEL)); !ok)
        return std::unexpected(ok.error());
    // With the arena off, CPU allocations are not kept in a pooled arena between runs.
    if (auto ok = check(ort.DisableCpuMemArena(options.get())); !ok) return std::unexpected(ok.error());

    // A missing file is reported with its displayed path before the runtime is asked to open it.
    if (!path_exists(path))
        return std::unexpected(RuntimeError{fmt::format("File at `{}` does not exist", display_path(path))});

    OrtSession* raw_session = nullptr;
    if (auto ok = check(ort.CreateSession(env.env, path.c_str(), options.get(), &raw_session)); !ok)
        return std::unexpected(ok.error());
    // Shared ownership lets copies of an OnnxSession and each run hold one runtime session,
    // released with the last holder.
    std::shared_ptr<OrtSession> session(raw_session, OrtReleaser{});

    auto inputs = describe(session.get(), true);
    if (!inputs) return std::unexpected(inputs.error());
    auto outputs = describe(session.get(), false);
    if (!outputs) return std::unexpected(outputs.error());
    return OnnxSession{std::move(*inputs), std::move(*outputs), std::move(session)};
}

// Picks the quantized file when it exists, else the plain one: base "encoder-model" with Int8
// tries "encoder-model.int8.onnx" and falls back to "encoder-model.onnx". None goes straight to
// the plain name.
std::filesystem::path resolve_model_file(const std::filesystem::path& dir, std::string_view base,
                                         Quantization quantization) {
    const char* suffix = nullptr;
    switch (quantization) {
        case Quantization::None: break;
        case Quantization::Fp16: suffix = "fp16"; break;
        case Quantization::Int8: suffix = "int8"; break;
        case Quantization::Int4: suffix = "int4"; break;
    }
    if (suffix != nullptr) {
        std::filesystem::path candidate = dir / fmt::format("{}.{}.onnx", base, suffix);
        if (path_exists(candidate)) return candidate;
    }
    return dir / fmt::format("{}.onnx", base);
}

// Linear search in declared order: the first input with the name is returned, or null when none
// has it.
const ValueDescription* find_input(const OnnxSession& session, std::string_view name) {
    for (const ValueDescription& input : session.inputs)
        if (input.name == name) return &input;
    return nullptr;
}

// The runtime tensor wraps the vector's buffer without copying it, so the vector is moved into
// shared storage that the Tensor keeps for as long as it lives. The byte size is count times
// sizeof(T): 3 floats give 12 bytes.
template <class T>
RuntimeResult<Tensor> Tensor::make(std::vector<T> values, std::vector<std::int64_t> shape,
                                   ONNXTensorElementDataType type) {
    auto storage = std::make_shared<std::vector<T>>(std::move(values));
    OrtValue* raw = nullptr;
    if (auto ok = check(api().CreateTensorWithDataAsOrtValue(cpu_memory(), storage->data(),
                                                             storage->size() * sizeof(T), shape.data(),
                                                             shape.size(), type, &raw));
        !ok)
        return std::unexpected(ok.error());
    Tensor tensor(raw);
    tensor.storage_ = std::move(storage);
    return tensor;
}

RuntimeResult<Tensor> Tensor::from_floats(std::vector<float> values, std::vector<std::int64_t> shape) {
    return make(std::move(values), std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}
RuntimeResult<Tensor> Tensor::from_int64s(std::vector<std::int64_t> values, std::vector<std::int64_t> shape) {
    return make(std::move(values), std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}
RuntimeResult<Tensor> Tensor::from_int32s(std::vector<std::int32_t> values, std::vector<std::int64_t> shape) {
    return make(std::move(values), std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
}
// Booleans are passed as one byte each.
RuntimeResult<Tensor> Tensor::from_bools(std::vector<std::uint8_t> values, std::vector<std::int64_t> shape) {
    return make(std::move(values), std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL);
}

// Fails when there is no value, when it is not a tensor, or when its element type differs from
// `type`. Otherwise returns its shape and a span over the runtime's own data.
template <class T>
RuntimeResult<TensorView<T>> Tensor::read(ONNXTensorElementDataType type) const {
    const OrtApi& ort = api();
    if (!value_) return std::unexpected(RuntimeError{"the value is missing"});
    int is_tensor = 0;
    if (auto ok = check(ort.IsTensor(value_.get(), &is_tensor)); !ok) return std::unexpected(ok.error());
    if (is_tensor == 0) return std::unexpected(RuntimeError{"the value is not a tensor"});

    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (auto ok = check(ort.GetTensorTypeAndShape(value_.get(), &raw_info)); !ok) return std::unexpected(ok.error());
    OrtPtr<OrtTensorTypeAndShapeInfo> info(raw_info);
    ONNXTensorElementDataType actual = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    if (auto ok = check(ort.GetTensorElementType(info.get(), &actual)); !ok) return std::unexpected(ok.error());
    if (actual != type)
        return std::unexpected(RuntimeError{
            fmt::format("Data type mismatch: the tensor holds {} and was read as {}", type_name(actual), type_name(type))});
    std::size_t rank = 0;
    std::size_t count = 0;
    if (auto ok = check(ort.GetDimensionsCount(info.get(), &rank)); !ok) return std::unexpected(ok.error());
    TensorView<T> view;
    view.shape.resize(rank);
    if (auto ok = check(ort.GetDimensions(info.get(), view.shape.data(), rank)); !ok) return std::unexpected(ok.error());
    // Element count is the product of the axes, e.g. [2, 3, 4] gives 24.
    if (auto ok = check(ort.GetTensorShapeElementCount(info.get(), &count)); !ok) return std::unexpected(ok.error());
    void* data = nullptr;
    if (auto ok = check(ort.GetTensorMutableData(value_.get(), &data)); !ok) return std::unexpected(ok.error());
    // The span borrows the tensor's buffer: it is valid only while this Tensor is alive and
    // unchanged.
    view.values = std::span<const T>(static_cast<const T*>(data), count);
    return view;
}

RuntimeResult<TensorView<float>> Tensor::read_floats() const { return read<float>(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT); }
RuntimeResult<TensorView<std::int64_t>> Tensor::read_int64s() const {
    return read<std::int64_t>(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}
RuntimeResult<TensorView<std::int32_t>> Tensor::read_int32s() const {
    return read<std::int32_t>(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
}

// Every output the session declares is requested, in declared order, and returned with its name;
// callers pick theirs by name.
RuntimeResult<std::vector<NamedOutput>> run(const OnnxSession& session, std::span<const NamedInput> inputs) {
    std::shared_ptr<OrtSession> held = session.session;  // the run holds the session too
    std::vector<const char*> input_names;
    std::vector<const OrtValue*> input_values;
    input_names.reserve(inputs.size());
    input_values.reserve(inputs.size());
    for (const NamedInput& input : inputs) {
        input_names.push_back(input.name);
        // The runtime receives raw values, so each input Tensor must outlive this call.
        input_values.push_back(input.tensor->get());
    }
    std::vector<const char*> output_names;
    output_names.reserve(session.outputs.size());
    for (const ValueDescription& output : session.outputs) output_names.push_back(output.name.c_str());
    std::vector<OrtValue*> output_values(output_names.size(), nullptr);

    // Run options are left null, so the defaults apply.
    OrtStatus* status = api().Run(held.get(), nullptr, input_names.data(), input_values.data(), input_values.size(),
                                  output_names.data(), output_names.size(), output_values.data());
    std::vector<NamedOutput> outputs;
    outputs.reserve(output_values.size());
    // Outputs are wrapped in Tensors before the status is checked, so any value the runtime did
    // produce has an owner even when the run fails.
    for (std::size_t i = 0; i < output_values.size(); ++i)
        outputs.push_back(NamedOutput{session.outputs[i].name, Tensor(output_values[i])});
    if (auto ok = check(status); !ok) return std::unexpected(ok.error());
    return outputs;
}

// Unlike take_output, this leaves the tensor in place and returns a borrowed pointer, or null when
// no output has the name.
const Tensor* find_output(const std::vector<NamedOutput>& outputs, std::string_view name) {
    for (const NamedOutput& output : outputs)
        if (output.name == name) return &output.tensor;
    return nullptr;
}

}  // namespace kestrune::onnx
