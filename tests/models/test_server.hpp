#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "models/download_hooks.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

// The running servers of https_server.py, stopped when the object goes: a
// child process of the test, or under Wine those that the launcher on the
// Linux side runs for as long as the test's connection to it stays open
// (test_server_posix.cpp, test_server_windows.cpp).
class ServerProcess {
public:
    virtual ~ServerProcess() = default;
};

// Starts the servers for the folders; sets `ports` to their first line,
// "HTTPS_PORT PROXY_PORT", empty when they did not start.
std::unique_ptr<ServerProcess> start_server_process(const std::filesystem::path& root,
                                                    const std::filesystem::path& state, const std::string& names,
                                                    std::string& ports);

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
    std::unique_ptr<ServerProcess> server_;
    std::uint16_t https_port_ = 0;
    std::uint16_t proxy_port_ = 0;
};

}  // namespace sorvantel::testing
