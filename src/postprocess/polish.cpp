#include "postprocess/polish.hpp"

#include "postprocess/local_http.hpp"
#include "postprocess/unicode_text.hpp"

namespace sorvantel {
namespace {

using json = nlohmann::json;

constexpr std::string_view TAGS_PATH = "/api/tags";
constexpr std::string_view GENERATE_PATH = "/api/generate";

// A rewrite longer than this is an explanation around the text, not the text.
constexpr std::size_t MAX_GROWTH_FACTOR = 2;
constexpr std::size_t MAX_GROWTH_SLACK = 40;

json parse_reply(const std::optional<std::string>& body) {
    if (!body) return json(json::value_t::discarded);
    return json::parse(*body, nullptr, /*allow_exceptions=*/false);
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
    const json reply = parse_reply(local_http_get(hooks.port, TAGS_PATH, hooks.list_timeout));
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
    const json reply = parse_reply(
        local_http_post_json(hooks.port, GENERATE_PATH, generate_request_body(text, model), hooks.polish_timeout));
    if (!reply.is_object()) return std::nullopt;
    auto response = reply.find("response");
    if (response == reply.end() || !response->is_string()) return std::nullopt;
    const std::string_view polished = text::trim_white_space(response->get_ref<const std::string&>());
    if (polished.empty() || polished.size() > MAX_GROWTH_FACTOR * text.size() + MAX_GROWTH_SLACK) return std::nullopt;
    return std::string(polished);
}

}  // namespace sorvantel
