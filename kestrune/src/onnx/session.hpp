#pragma once

// ONNX Runtime sessions, tensors and runs, over the runtime's C API.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_c_api.h>

#include "kestrune/kestrune.hpp"

namespace kestrune::onnx {

// A failure of the runtime layer: the runtime's status message, or the text
// of a check made here ("File at `{}` does not exist").
struct RuntimeError {
    std::string message;
};

template <class T>
using RuntimeResult = std::expected<T, RuntimeError>;

// The runtime's function table.
const OrtApi& api();

struct OrtReleaser {
    void operator()(OrtStatus* p) const { api().ReleaseStatus(p); }
    void operator()(OrtSession* p) const { api().ReleaseSession(p); }
    void operator()(OrtSessionOptions* p) const { api().ReleaseSessionOptions(p); }
    void operator()(OrtTypeInfo* p) const { api().ReleaseTypeInfo(p); }
    void operator()(OrtTensorTypeAndShapeInfo* p) const { api().ReleaseTensorTypeAndShapeInfo(p); }
    void operator()(OrtValue* p) const { api().ReleaseValue(p); }
};

template <class T>
using OrtPtr = std::unique_ptr<T, OrtReleaser>;

// Takes over a status returned by the runtime: success, or its message.
RuntimeResult<void> check(OrtStatus* status);

struct TensorType {
    ONNXTensorElementDataType element_type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> shape;  // -1 where the model leaves a size open
};

struct ValueDescription {
    std::string name;
    std::optional<TensorType> value_type;  // absent when the value is not a tensor
};

struct OnnxSession {
    std::vector<ValueDescription> inputs;
    std::vector<ValueDescription> outputs;
    std::shared_ptr<OrtSession> session;
};

// Creates a session with the engine's fixed options; a thread count of 0 or
// none leaves the runtime's default.
RuntimeResult<OnnxSession> create_session(const std::filesystem::path& path,
                                          std::optional<unsigned> intra_op_threads = std::nullopt);

// "{base}.{suffix}.onnx" in `dir` when it exists, else "{base}.onnx".
std::filesystem::path resolve_model_file(const std::filesystem::path& dir, std::string_view base,
                                         Quantization quantization);

// The input description called `name`, or null.
const ValueDescription* find_input(const OnnxSession& session, std::string_view name);

template <class T>
struct TensorView {
    std::span<const T> values;  // row-major
    std::vector<std::int64_t> shape;
};

// An owned runtime value. Tensors made here also own the array behind them.
class Tensor {
public:
    static RuntimeResult<Tensor> from_floats(std::vector<float> values, std::vector<std::int64_t> shape);
    static RuntimeResult<Tensor> from_int64s(std::vector<std::int64_t> values, std::vector<std::int64_t> shape);
    static RuntimeResult<Tensor> from_int32s(std::vector<std::int32_t> values, std::vector<std::int64_t> shape);
    // One byte per element, 0 or 1, as the runtime stores bool.
    static RuntimeResult<Tensor> from_bools(std::vector<std::uint8_t> values, std::vector<std::int64_t> shape);
    // Takes ownership of a value the runtime made.
    explicit Tensor(OrtValue* value) : value_(value) {}

    const OrtValue* get() const { return value_.get(); }

    // The values and shape; an error when the element type differs.
    RuntimeResult<TensorView<float>> read_floats() const;
    RuntimeResult<TensorView<std::int64_t>> read_int64s() const;
    RuntimeResult<TensorView<std::int32_t>> read_int32s() const;

private:
    template <class T>
    static RuntimeResult<Tensor> make(std::vector<T> values, std::vector<std::int64_t> shape,
                                      ONNXTensorElementDataType type);
    template <class T>
    RuntimeResult<TensorView<T>> read(ONNXTensorElementDataType type) const;

    std::shared_ptr<void> storage_;  // declared first: the value goes before its array
    OrtPtr<OrtValue> value_;
};

struct NamedInput {
    const char* name;
    const Tensor* tensor;
};

struct NamedOutput {
    std::string_view name;  // the session's own description's name
    Tensor tensor;
};

// Runs the session with the named inputs, asking for all outputs in declared order.
RuntimeResult<std::vector<NamedOutput>> run(const OnnxSession& session, std::span<const NamedInput> inputs);

// The output called `name`, or null.
const Tensor* find_output(const std::vector<NamedOutput>& outputs, std::string_view name);

}  // namespace kestrune::onnx
