/*
 * Tests the ONNX Runtime wrapper: choosing the model file for a quantization, creating a session
 * that describes its inputs and outputs, and running it with tensors matched by name. Fixture
 * models lie in the build folder. all_types.onnx declares inputs of float, int64, int32 and bool
 * with four outputs, and RunSession creates a fresh session from it before each of its tests.
 * Errors that the wrapper finds itself are checked word for word, while runtime errors are only
 * checked to name the file or to be non-empty.
 */
#include "onnx/session.hpp"

#include <ostream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::onnx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using sorvantel::testing::TempDir;

std::filesystem::path fixture(const char* file) { return sorvantel::testing::build_dir() / "fixtures/session" / file; }

// One byte is written so the file exists and is not empty.
void touch(const std::filesystem::path& path) { std::ofstream(path).put('x'); }

// A file name ending in '/' is created as a folder instead of a file.
struct ResolveCase {
    const char* name;
    std::vector<const char*> files;
    Quantization quantization;
    const char* expected;
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveModelFile : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveModelFile, PrefersTheQuantizedFileThatExists) {
    TempDir dir;
    for (const char* file : GetParam().files) {
        if (std::string_view(file).ends_with('/')) std::filesystem::create_directory(dir / file);
        else touch(dir / file);
    }
    // resolve_model_file gives the suffixed file if it exists for the quantization, else the plain
    // name, even when that file does not exist either.
    EXPECT_EQ(resolve_model_file(dir.path(), "encoder-model", GetParam().quantization), dir / GetParam().expected);
}

// Quantization None never looks at suffixed files. Fp16 picks its own file even when an int8 one
// is present, and a folder with the suffixed name counts as existing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveModelFile,
    ::testing::Values(
        ResolveCase{"Int8OnlyPlain", {"encoder-model.onnx"}, Quantization::Int8, "encoder-model.onnx"},
        ResolveCase{"Int8Both", {"encoder-model.onnx", "encoder-model.int8.onnx"}, Quantization::Int8,
                    "encoder-model.int8.onnx"},
        ResolveCase{"Int8Neither", {}, Quantization::Int8, "encoder-model.onnx"},
        ResolveCase{"NoneIgnoresSuffixed", {"encoder-model.int8.onnx"}, Quantization::None, "encoder-model.onnx"},
        ResolveCase{"Fp16", {"encoder-model.fp16.onnx", "encoder-model.int8.onnx"}, Quantization::Fp16,
                    "encoder-model.fp16.onnx"},
        ResolveCase{"Int4", {"encoder-model.int4.onnx"}, Quantization::Int4, "encoder-model.int4.onnx"},
        ResolveCase{"DirectoryCounts", {"encoder-model.int8.onnx/"}, Quantization::Int8, "encoder-model.int8.onnx"}),
    [](const auto& info) { return std::string(info.param.name); });

// Existence is checked through the link. A dangling link does not count, and the same link is
// chosen once its target exists.
TEST(ResolveModelFile, FollowsLinks) {
#ifdef _WIN32
    // GTEST_SKIP ends the test here, so the link calls below never run on Windows.
    GTEST_SKIP() << "Wine cannot make symbolic links";
#endif
    TempDir dir;
    std::filesystem::create_symlink(dir / "missing.onnx", dir / "encoder-model.int8.onnx");
    EXPECT_EQ(resolve_model_file(dir.path(), "encoder-model", Quantization::Int8), dir / "encoder-model.onnx");
    touch(dir / "missing.onnx");
    EXPECT_EQ(resolve_model_file(dir.path(), "encoder-model", Quantization::Int8), dir / "encoder-model.int8.onnx");
}

// The C API headers come from an older release than the runtime library; the
// runtime must be the 1.24 series and serve the headers' API version.
TEST(Runtime, Is1_24AndServesTheHeadersApiVersion) {
    // GetApi returns null for an API version the runtime does not serve.
    const OrtApiBase* base = OrtGetApiBase();
    EXPECT_THAT(base->GetVersionString(), ::testing::StartsWith("1.24."));
    EXPECT_NE(base->GetApi(ORT_API_VERSION), nullptr);
}

// The wrapper's own message, given before the runtime is asked, so its text can be checked
// exactly.
TEST(CreateSession, MissingFileIsRefusedBeforeTheRuntime) {
    TempDir dir;
    auto session = create_session(dir / "nothing.onnx");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "File at `" + (dir / "nothing.onnx").string() + "` does not exist");
}

TEST(CreateSession, FileThatIsNoModelGivesTheRuntimesMessage) {
    auto session = create_session(fixture("not_a_model.onnx"));
    ASSERT_FALSE(session);
    EXPECT_THAT(session.error().message, HasSubstr("not_a_model.onnx"));
}

// No thread count, 0 and 2 must all create the session and give the same description. A shape
// entry of -1 marks a dimension the model leaves open.
TEST(CreateSession, DescribesInputsAndOutputsInDeclaredOrder) {
    for (std::optional<unsigned> threads : {std::optional<unsigned>(), std::optional<unsigned>(0u),
                                            std::optional<unsigned>(2u)}) {
        auto session = create_session(fixture("all_types.onnx"), threads);
        ASSERT_TRUE(session) << session.error().message;
        ASSERT_EQ(session->inputs.size(), 4u);
        EXPECT_EQ(session->inputs[0].name, "x");
        ASSERT_TRUE(session->inputs[0].value_type);
        EXPECT_EQ(session->inputs[0].value_type->element_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        EXPECT_THAT(session->inputs[0].value_type->shape, ElementsAre(-1, 3));
        EXPECT_EQ(session->inputs[1].name, "n");
        EXPECT_EQ(session->inputs[1].value_type->element_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        EXPECT_EQ(session->inputs[2].value_type->element_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
        EXPECT_EQ(session->inputs[3].value_type->element_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL);
        ASSERT_EQ(session->outputs.size(), 4u);
        EXPECT_EQ(session->outputs[0].name, "y");
        EXPECT_EQ(session->outputs[3].name, "not_flag");
        EXPECT_NE(find_input(*session, "flag"), nullptr);
        EXPECT_EQ(find_input(*session, "missing"), nullptr);
    }
}

// Each test gets its own session, created in SetUp; an ASSERT there stops the test before its body
// runs.
class RunSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = create_session(fixture("all_types.onnx"));
        ASSERT_TRUE(made) << made.error().message;
        session = std::move(*made);
    }
    OnnxSession session;
};

TEST_F(RunSession, MatchesInputsByNameAndGivesEveryOutput) {
    auto x = Tensor::from_floats({1, 2, 3, 4, 5, 6}, {2, 3});
    auto n = Tensor::from_int64s({20, -3}, {2});
    auto k = Tensor::from_int32s({41}, {1});
    auto flag = Tensor::from_bools({1}, {1});
    ASSERT_TRUE(x && n && k && flag);
    // Inputs are given in reverse of the declared order, yet outputs still come in declared order
    // with "y" first, so run matches inputs by name.
    std::vector<NamedInput> inputs{{"flag", &*flag}, {"k", &*k}, {"n", &*n}, {"x", &*x}};
    auto outputs = run(session, inputs);
    ASSERT_TRUE(outputs) << outputs.error().message;
    ASSERT_EQ(outputs->size(), 4u);
    EXPECT_EQ((*outputs)[0].name, "y");

    auto y = find_output(*outputs, "y")->read_floats();
    ASSERT_TRUE(y);
    // The fixture adds 1 to x and k and doubles n, as the values 1 to 6 becoming 2 to 7 and 20, −3
    // becoming 40, −6 show.
    EXPECT_THAT(y->values, ElementsAre(2, 3, 4, 5, 6, 7));
    EXPECT_THAT(y->shape, ElementsAre(2, 3));
    auto n2 = find_output(*outputs, "n2")->read_int64s();
    ASSERT_TRUE(n2);
    EXPECT_THAT(n2->values, ElementsAre(40, -6));
    auto k1 = find_output(*outputs, "k1")->read_int32s();
    ASSERT_TRUE(k1);
    EXPECT_THAT(k1->values, ElementsAre(42));
    EXPECT_EQ(find_output(*outputs, "absent"), nullptr);
}

// Reading checks the stored element type and names both types in its error rather than
// reinterpreting the data.
TEST_F(RunSession, ReadingAnotherElementTypeIsAnError) {
    auto n = Tensor::from_int64s({1, 2}, {2});
    ASSERT_TRUE(n);
    auto read = n->read_floats();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "Data type mismatch: the tensor holds int64 and was read as float");
}

// Without "n", "k" and "flag" the runtime refuses the run; its wording is its own, so only a
// non-empty message is required.
TEST_F(RunSession, MissingInputGivesTheRuntimesMessage) {
    auto x = Tensor::from_floats({1, 2, 3}, {1, 3});
    ASSERT_TRUE(x);
    std::vector<NamedInput> inputs{{"x", &*x}};
    auto outputs = run(session, inputs);
    ASSERT_FALSE(outputs);
    EXPECT_FALSE(outputs.error().message.empty());
}

// Three values cannot fill a 2 × 3 shape, so the tensor is refused when it is made, before any
// run.
TEST_F(RunSession, TensorOfTheWrongShapeIsRefused) {
    auto bad = Tensor::from_floats({1, 2, 3}, {2, 3});
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().message.empty());
}

}  // namespace
}  // namespace kestrune::onnx
