#include "test_server.hpp"

#include <sstream>
#include <stdexcept>

#include "support/run_program.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto START_LIMIT = 20s;

std::string certificate_names(const std::vector<std::string>& names) {
    std::string joined = "localhost";
    for (const auto& name : names) joined += "," + name;
    return joined;
}

}  // namespace

TestServer::TestServer(const std::vector<std::string>& names)
    : server_(source_dir() / "tests/models/https_server.py",
              {"--root", files_.path().string(), "--state", state_.path().string(), "--names",
               certificate_names(names)},
              START_LIMIT) {
    std::istringstream ports(server_.first_line().value_or(""));
    if (!(ports >> https_port_ >> proxy_port_)) throw std::runtime_error("the test server did not start");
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
