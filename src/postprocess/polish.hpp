#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvantel {

// The local language-model server (Ollama's default port); loopback only.
inline constexpr std::uint16_t LLM_SERVER_PORT = 11434;
inline constexpr std::chrono::milliseconds LLM_LIST_TIMEOUT{2000};
inline constexpr std::chrono::milliseconds LLM_POLISH_TIMEOUT{6000};
// Entries of the server's model list past this many are left out.
inline constexpr std::size_t LLM_MAX_MODELS = 1000;

inline constexpr std::string_view POLISH_PROMPT =
    "Clean up this dictated text. Fix grammar, remove disfluencies and repeated words, keep the meaning and tone. "
    "Reply with the cleaned text and nothing else.\n\n";

// Seams for the tests of the calls; the program always uses the defaults.
struct LlmHooks {
    std::uint16_t port = LLM_SERVER_PORT;
    std::chrono::milliseconds list_timeout = LLM_LIST_TIMEOUT;
    std::chrono::milliseconds polish_timeout = LLM_POLISH_TIMEOUT;
};

// The names of the server's models, in its order, from its first
// LLM_MAX_MODELS entries; empty on any failure. Blocks for up to
// LLM_LIST_TIMEOUT, the reading of the reply included.
std::vector<std::string> list_llm_models(const LlmHooks& hooks = {});

// The "name" of each element of a "models" array that is an object with a
// string "name"; other elements are skipped.
std::vector<std::string> llm_model_names(const nlohmann::json& models);

// The body of the polish request for `model`, as sent.
std::string generate_request_body(std::string_view text, std::string_view model);

// The server's rewrite of `text`, trimmed, or nothing when the server is
// absent, slow, failing, or answers with something empty, implausibly long or
// holding a control character other than line feed and tab.
// Never reports anything. Blocks for up to LLM_POLISH_TIMEOUT, the reading of
// the reply included.
std::optional<std::string> polish_text(std::string_view text, std::string_view model, const LlmHooks& hooks = {});

}  // namespace sorvantel
