/*
 * Exercises list_llm_models and polish_text over real loopback HTTP against FakeLlmServer. The
 * tests cover which replies are accepted, how each failure ends up as an empty list or
 * std::nullopt, the exact request bytes, separate per-call time limits, ignored proxy variables,
 * redirects that are not followed, and the body-size limit. The reply and request shapes follow
 * the local model server's /api/tags and /api/generate endpoints.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/fake_llm_server.hpp"
#include "postprocess/local_http.hpp"
#include "postprocess/polish.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel {
namespace {

using testing::closed_port;
using testing::FakeLlmServer;
using testing::ScopedEnv;
using namespace std::chrono_literals;

// Builds a generate reply holding only a "response" string.
std::string reply_with(const std::string& response) { return nlohmann::json{{"response", response}}.dump(); }

// Entries without a string name, and elements that are not objects, are skipped. Empty and
// repeated names are kept in the server's order, and members other than "models" are ignored.
TEST(ListLlmModels, NamesInTheServersOrder) {
    FakeLlmServer server({"--body",
                          R"({"models": [{"name": "a"}, {"size": 1}, {"name": 3}, {"name": "b"}, "x", {"name": ""},)"
                          R"( {"name": "a"}], "other": true})"});
    EXPECT_EQ(list_llm_models(server.hooks()), (std::vector<std::string>{"a", "b", "", "a"}));
    const auto requests = server.requests();
    // Exactly one GET request is sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/api/tags");
}

struct FailureCase {
    std::string name;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> server_arguments;
};

class ListLlmModelsFailure : public ::testing::TestWithParam<FailureCase> {};

// Every listed failure gives an empty list rather than an error.
TEST_P(ListLlmModelsFailure, GivesAnEmptyList) {
    FakeLlmServer server(GetParam().server_arguments);
    EXPECT_TRUE(list_llm_models(server.hooks()).empty());
}

const std::string GOOD_MODELS = R"({"models": [{"name": "a"}]})";
// Nests deep enough that the reply reader refuses the whole reply, even though it is well-formed
// JSON.
const std::string DEEPLY_NESTED = std::string(1000, '[') + std::string(1000, ']');

// Non-success statuses, including a redirect, are refused even when the body holds a good list,
// and so are wrong shapes, bad or ill-formed text, too-deep nesting and a body one byte over
// LOCAL_HTTP_BODY_LIMIT, whether it is sent sized or chunked.
INSTANTIATE_TEST_SUITE_P(
    Table, ListLlmModelsFailure,
    ::testing::Values(
        FailureCase{"status_404", {"--status", "404", "--body", GOOD_MODELS}},
        FailureCase{"status_500", {"--status", "500", "--body", GOOD_MODELS}},
        FailureCase{"redirect_not_followed", {"--status", "302", "--location", "/api/tags", "--body", GOOD_MODELS}},
        FailureCase{"not_an_object", {"--body", R"([{"name": "a"}])"}},
        FailureCase{"no_models", {"--body", R"({"x": [{"name": "a"}]})"}},
        FailureCase{"models_not_an_array", {"--body", R"({"models": {"name": "a"}})"}},
        FailureCase{"bad_json", {"--body", R"({"models": [{"name": "a"})"}},
        FailureCase{"deeply_nested", {"--body", R"({"models": [{"name": "a"}], "pad": )" + DEEPLY_NESTED + "}"}},
        FailureCase{"ill_formed_utf8", {"--body", "{\"models\": [{\"name\": \"a\xED\xA0\x80\"}]}"}},
        FailureCase{"reply_over_limit", {"--body-size", std::to_string(LOCAL_HTTP_BODY_LIMIT + 1)}},
        FailureCase{"chunked_reply_over_limit", {"--chunked", "--body-size", std::to_string(LOCAL_HTTP_BODY_LIMIT + 1)}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Writes LLM_MAX_MODELS + 1 entries named m0, m1 and so on; only the first LLM_MAX_MODELS are
// expected back, so the last one is dropped.
TEST(ListLlmModels, KeepsTheFirstEntriesOnly) {
    std::string body = R"({"models": [)";
    std::vector<std::string> first;
    for (std::size_t i = 0; i <= LLM_MAX_MODELS; ++i) {
        body += (i == 0 ? "" : ",") + nlohmann::json{{"name", "m" + std::to_string(i)}}.dump();
        if (i < LLM_MAX_MODELS) first.push_back("m" + std::to_string(i));
    }
    FakeLlmServer server({"--body", body + "]}"});
    EXPECT_EQ(list_llm_models(server.hooks()), first);
}

// A body of exactly LOCAL_HTTP_BODY_LIMIT bytes is accepted, and the padded reply still yields its
// one model, "big".
TEST(ListLlmModels, ReplyOfExactlyTheLimitIsRead) {
    FakeLlmServer server({"--body-size", std::to_string(LOCAL_HTTP_BODY_LIMIT)});
    // Reading 10 MiB may take a sanitizer build longer than the program's limit.
    LlmHooks hooks = server.hooks();
    hooks.list_timeout = 5min;
    EXPECT_EQ(list_llm_models(hooks), std::vector<std::string>{"big"});
}

// Each call has its own limit: the server waits a second, far past a short
// limit and far within a long one, however busy the machine is.
struct LimitCase {
    std::string name;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
    std::chrono::milliseconds list_timeout;
    std::chrono::milliseconds polish_timeout;
    std::vector<std::string> models;
    std::optional<std::string> polished;
};

class LocalLlmLimit : public ::testing::TestWithParam<LimitCase> {};

// One server with a one-second delay answers both calls. The call whose own timeout is 200 ms
// fails, while the other, with five minutes, gets its answer.
TEST_P(LocalLlmLimit, EndsTheCallThatWaitsLonger) {
    FakeLlmServer server({"--delay", "1", "--body", R"({"models": [{"name": "a"}], "response": "Hello."})"});
    LlmHooks hooks = server.hooks();
    hooks.list_timeout = GetParam().list_timeout;
    hooks.polish_timeout = GetParam().polish_timeout;
    EXPECT_EQ(list_llm_models(hooks), GetParam().models);
    EXPECT_EQ(polish_text("hello", "m", hooks), GetParam().polished);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalLlmLimit,
    ::testing::Values(LimitCase{"list_ends_polish_answers", 200ms, 5min, {}, "Hello."},
                      LimitCase{"polish_ends_list_answers", 5min, 200ms, {"a"}, std::nullopt}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// closed_port gives a port nothing listens on; both calls then fail quietly with an empty result
// instead of throwing.
TEST(LocalLlm, NoServerFailsQuietly) {
    const LlmHooks hooks{.port = closed_port()};
    EXPECT_TRUE(list_llm_models(hooks).empty());
    EXPECT_EQ(polish_text("hello", "m", hooks), std::nullopt);
}

// Every common proxy variable points at a closed port and NO_PROXY is unset, so the list only
// arrives if the call connects to the server directly.
TEST(LocalLlm, ProxySettingsAreIgnored) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    ScopedEnv http("http_proxy", proxy), all("ALL_PROXY", proxy), upper("HTTP_PROXY", proxy), none("NO_PROXY", std::nullopt);
    FakeLlmServer server({"--body", GOOD_MODELS});
    EXPECT_EQ(list_llm_models(server.hooks()), std::vector<std::string>{"a"});
}

// The body is nlohmann-style pretty JSON with two-space indent and sorted keys. The prompt is
// POLISH_PROMPT, a blank line, then the text, with temperature 0.0 and streaming off. The size
// check makes any edit to the prompt fail here as well.
TEST(PolishText, SendsTheExactRequest) {
    EXPECT_EQ(POLISH_PROMPT.size(), 156u);
    FakeLlmServer server({"--body", reply_with("Hi.")});
    EXPECT_EQ(polish_text("hi", "llama3:8b", server.hooks()), "Hi.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/api/generate");
    EXPECT_EQ(requests[0]["content_type"], "application/json; charset=utf-8");
    EXPECT_EQ(requests[0]["body"],
              "{\n"
              "  \"model\": \"llama3:8b\",\n"
              "  \"options\": {\n"
              "    \"temperature\": 0.0\n"
              "  },\n"
              "  \"prompt\": \"Clean up this dictated text. Fix grammar, remove disfluencies and repeated words, keep the "
              "meaning and tone. Reply with the cleaned text and nothing else.\\n\\nhi\",\n"
              "  \"stream\": false\n"
              "}");
}

// Ill-formed bytes in both the text and the model name are sent as U+FFFD rather than refused.
TEST(PolishText, IllFormedUtf8IsSentReplaced) {
    const std::string body = generate_request_body("caf\xC3", "m\xFF");
    EXPECT_NE(body.find("\"model\": \"m\uFFFD\""), std::string::npos) << body;
    EXPECT_NE(body.find("\\n\\ncaf\uFFFD\""), std::string::npos) << body;
}

struct PolishCase {
    std::string name;
    friend void PrintTo(const PolishCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    std::vector<std::string> server_arguments;
    std::optional<std::string> expected;
};

class PolishReply : public ::testing::TestWithParam<PolishCase> {};

TEST_P(PolishReply, IsAcceptedOnlyWhenPlausible) {
    FakeLlmServer server(GetParam().server_arguments);
    EXPECT_EQ(polish_text(GetParam().text, "m", server.hooks()), GetParam().expected);
}

// A 10-byte input that sets how long a reply may be.
const std::string TEN_BYTES = "0123456789";

// Length after trimming decides acceptance: a 10-byte input accepts 60 bytes but not 61, and an
// empty input accepts 40 but not 41. Leading and trailing white space, including Unicode spaces,
// is trimmed first. Inside the reply, line feed and tab are kept, but NUL, ESC, C1 controls and
// carriage return make it refused. A reply is also refused when empty, not a string, not an
// object, bad JSON, too deep, over the size limit or sent with a non-success status.
INSTANTIATE_TEST_SUITE_P(
    Table, PolishReply,
    ::testing::Values(
        PolishCase{"longest_accepted", TEN_BYTES, {"--body", reply_with(std::string(60, 'a'))}, std::string(60, 'a')},
        PolishCase{"one_byte_too_long", TEN_BYTES, {"--body", reply_with(std::string(61, 'a'))}, std::nullopt},
        PolishCase{"length_counted_after_trimming", TEN_BYTES, {"--body", reply_with("\n\n" + std::string(60, 'a') + " \n")},
                   std::string(60, 'a')},
        PolishCase{"line_breaks_trimmed", "hello", {"--body", reply_with("\r\nHello.\n\n")}, "Hello."},
        PolishCase{"unicode_space_trimmed", "hello", {"--body", reply_with("\u00A0Hello.\u3000")}, "Hello."},
        PolishCase{"white_space_only", "hello", {"--body", reply_with(" \n\t ")}, std::nullopt},
        PolishCase{"nul_and_escape_refused", "hello", {"--body", reply_with(std::string("Hel\0lo \x1b[31m", 13))},
                   std::nullopt},
        PolishCase{"c1_control_refused", "hello", {"--body", reply_with("\u009B31mHello")}, std::nullopt},
        PolishCase{"inner_carriage_return_refused", "hello world", {"--body", reply_with("Hello,\r\nworld.")},
                   std::nullopt},
        PolishCase{"line_feed_and_tab_kept", "hello world", {"--body", reply_with("Hello,\n\tworld.")},
                   "Hello,\n\tworld."},
        PolishCase{"empty_reply", "hello", {"--body", reply_with("")}, std::nullopt},
        PolishCase{"empty_input_forty_bytes", "", {"--body", reply_with(std::string(40, 'b'))}, std::string(40, 'b')},
        PolishCase{"empty_input_forty_one_bytes", "", {"--body", reply_with(std::string(41, 'b'))}, std::nullopt},
        PolishCase{"over_long_explanation", "hi",
                   {"--body", reply_with("Sure! Here is the cleaned up version of your text: \"Hi.\" Let me know if you need more.")},
                   std::nullopt},
        PolishCase{"response_not_a_string", "hello", {"--body", R"({"response": ["Hello."]})"}, std::nullopt},
        PolishCase{"no_response", "hello", {"--body", R"({"done": true})"}, std::nullopt},
        PolishCase{"not_an_object", "hello", {"--body", R"("Hello.")"}, std::nullopt},
        PolishCase{"bad_json", "hello", {"--body", R"({"response": "Hello.)"}, std::nullopt},
        PolishCase{"deeply_nested", "hello", {"--body", R"({"response": "Hello.", "pad": )" + DEEPLY_NESTED + "}"},
                   std::nullopt},
        PolishCase{"model_unknown_404", "hello", {"--status", "404", "--body", reply_with("Hello.")}, std::nullopt},
        PolishCase{"server_error_500", "hello", {"--status", "500", "--body", reply_with("Hello.")}, std::nullopt},
        PolishCase{"redirect_not_followed", "hello",
                   {"--status", "307", "--location", "/api/generate", "--body", reply_with("Hello.")}, std::nullopt},
        PolishCase{"reply_over_limit", "hello", {"--body-size", std::to_string(LOCAL_HTTP_BODY_LIMIT + 1)}, std::nullopt}),
    [](const ::testing::TestParamInfo<PolishCase>& info) { return info.param.name; });

// Only the one request is recorded, so the client did not follow the Location header.
TEST(PolishText, RedirectIsNotFollowed) {
    FakeLlmServer server({"--status", "302", "--location", "/elsewhere", "--body", reply_with("Hello.")});
    EXPECT_EQ(polish_text("hello", "m", server.hooks()), std::nullopt);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace sorvantel
