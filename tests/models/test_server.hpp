#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "models/download_hooks.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

// The HTTPS test server (https_server.py) with its own certificate authority,
// and its CONNECT proxy, both on 127.0.0.1; stopped when the object goes.
// Files written under root() are served at their relative path.
class TestServer {
public:
    // `names`: the host names the server's certificate is made for.
    explicit TestServer(const std::vector<std::string>& names);
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::filesystem::path root() const { return files_.path(); }
    std::uint16_t proxy_port() const { return proxy_port_; }

    // Hooks that trust the server's authority and send every connection to it.
    DownloadHooks hooks() const;

    // The request paths served so far, and the request lines the proxy saw.
    std::vector<std::string> requests() const;
    std::vector<std::string> proxy_requests() const;

private:
    TempDir files_;
    TempDir state_;
    ScriptServer server_;
    std::uint16_t https_port_ = 0;
    std::uint16_t proxy_port_ = 0;
};

}  // namespace sorvantel::testing
