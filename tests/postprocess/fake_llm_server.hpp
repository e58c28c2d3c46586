#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "postprocess/polish.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

// Our own stand-in for the local language-model server, run as a child
// process on an ephemeral loopback port for the life of the object.
class FakeLlmServer {
public:
    // `arguments` configure the reply: --status N, --delay SECONDS,
    // --body TEXT, --body-size BYTES, --chunked, --location URL.
    explicit FakeLlmServer(const std::vector<std::string>& arguments);
    FakeLlmServer(const FakeLlmServer&) = delete;
    FakeLlmServer& operator=(const FakeLlmServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The calls' hooks that lead to this server, with the program's limits.
    LlmHooks hooks() const { return LlmHooks{.port = port_}; }

    // What the server was sent so far: one object per request with
    // "method", "path", "content_type" and "body".
    std::vector<nlohmann::json> requests() const;

private:
    TempDir folder_;
    ScriptServer server_;
    std::uint16_t port_ = 0;
};

}  // namespace sorvantel::testing
