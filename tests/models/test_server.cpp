/*
 * Starts the test servers through start_server_process and reads their two ports from its first
 * reply. The hooks and the request logs all point into the state folder the servers fill.
 */
#include "test_server.hpp"

#include <sstream>
#include <stdexcept>

namespace sorvantel::testing {
namespace {

std::string certificate_names(const std::vector<std::string>& names) {
    std::string joined = "localhost";
    // localhost always comes first: the names {"a", "b"} give "localhost,a,b".
    for (const auto& name : names) joined += "," + name;
    return joined;
}

}  // namespace

TestServer::TestServer(const std::vector<std::string>& names) {
    std::string ports;
    // files_ and state_ are declared before server_, so both folders exist before the servers
    // start.
    server_ = start_server_process(files_.path(), state_.path(), certificate_names(names), ports);
    std::istringstream read(ports);
    // Empty or short port text throws; server_ is then destroyed with the half-built object, which
    // stops the servers.
    if (!(read >> https_port_ >> proxy_port_)) throw std::runtime_error("the test server did not start");
}

DownloadHooks TestServer::hooks() const {
    DownloadHooks hooks;
    hooks.trusted_ca_file = state_.path() / "ca.pem";
    hooks.loopback_port = https_port_;
    return hooks;
}

std::vector<std::string> TestServer::requests() const { return read_lines(state_.path() / "requests.log"); }
std::vector<std::string> TestServer::proxy_requests() const { return read_lines(state_.path() / "proxy.log"); }

}  // namespace sorvantel::testing
