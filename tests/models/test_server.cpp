#include "test_server.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvantel::testing {
namespace {

constexpr int START_TIMEOUT_MS = 20000;

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TestServer::TestServer(const std::vector<std::string>& names) {
    std::string joined = "localhost";
    for (const auto& name : names) joined += "," + name;
    const std::vector<std::string> argv = {
        SORVANTEL_PYTHON, SORVANTEL_SOURCE_DIR "/tests/models/https_server.py", "--root", files_.path().string(),
        "--state", state_.path().string(), "--names", joined,
    };
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd ready{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&ready, 1, START_TIMEOUT_MS) > 0) {
        char buffer[64];
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    std::istringstream ports(line);
    if (!(ports >> https_port_ >> proxy_port_)) throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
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
