#include "postprocess/polish.hpp"

#include <span>

#include "base/unicode_text.hpp"
#include "postprocess/local_http.hpp"
#include "postprocess/reply_json.hpp"

namespace sorvantel {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view TAGS_PATH = "/api/tags";
constexpr std::string_view GENERATE_PATH = "/api/generate";

// What each reply is read for; the rest of it is passed over unbuilt.
constexpr std::string_view MODEL_NAME_PATH[] = {"models", EACH_ELEMENT, "name"};
constexpr std::string_view RESPONSE_PATH[] = {"response"};

// A rewrite longer than this is an explanation around the text, not the text.
constexpr std::size_t MAX_GROWTH_FACTOR = 2;
constexpr std::size_t MAX_GROWTH_SLACK = 40;

// The reply's kept values, read by the deadline of the whole call, or a
// discarded value.
json parse_reply(const std::optional<std::string>& body, std::span<const std::string_view> kept,
                 std::size_t max_elements, Clock::time_point deadline) {
    if (!body) return json(json::value_t::discarded);
    auto reply = read_reply_json(*body, {.kept = kept, .max_elements = max_elements, .deadline = deadline});
    return reply ? std::move(*reply) : json(json::value_t::discarded);
}

}  // namespace

std::vector<std::string> llm_model_names(const json& models) {
    std::vector<std::string> names;
    if (!models.is_array()) return names;
    for (const json& model : models) {
        if (!model.is_object()) continue;
        auto name = model.find("name");
        if (name != model.end() && name->is_string()) names.push_back(name->get<std::string>());
    }
    return names;
}

std::vector<std::string> list_llm_models(const LlmHooks& hooks) {
    const auto deadline = Clock::now() + hooks.list_timeout;
    const json reply =
        parse_reply(local_http_get(hooks.port, TAGS_PATH, hooks.list_timeout), MODEL_NAME_PATH, LLM_MAX_MODELS, deadline);
    if (!reply.is_object()) return {};
    auto models = reply.find("models");
    if (models == reply.end() || !models->is_array()) return {};
    return llm_model_names(*models);
}

std::string generate_request_body(std::string_view text, std::string_view model) {
    std::string prompt(POLISH_PROMPT);
    prompt += text;
    const json request = {
        {"model", model},
        {"prompt", prompt},
        {"stream", false},
        {"options", {{"temperature", 0.0}}},
    };
    // Text that is not valid UTF-8 goes out with U+FFFD rather than failing.
    return request.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> polish_text(std::string_view text, std::string_view model, const LlmHooks& hooks) {
    const auto deadline = Clock::now() + hooks.polish_timeout;
    const json reply = parse_reply(
        local_http_post_json(hooks.port, GENERATE_PATH, generate_request_body(text, model), hooks.polish_timeout),
        RESPONSE_PATH, 0, deadline);
    if (!reply.is_object()) return std::nullopt;
    auto response = reply.find("response");
    if (response == reply.end() || !response->is_string()) return std::nullopt;
    const std::string_view polished = text::trim_white_space(response->get_ref<const std::string&>());
    if (polished.empty() || polished.size() > MAX_GROWTH_FACTOR * text.size() + MAX_GROWTH_SLACK) return std::nullopt;
    // Pasted into a terminal, an escape sequence or a carriage return would act there.
    if (text::has_stray_control(polished)) return std::nullopt;
    return std::string(polished);
}

}  // namespace sorvantel
