/*
 * Starts the fake model server script through ScriptServer and gives it a JSON-lines file in the
 * object's temporary folder, where it records each request. The constructor reads the script's
 * first output line as its listening port. requests() parses the recorded file back, one JSON
 * value per line.
 */
#include "postprocess/fake_llm_server.hpp"

#include <stdexcept>

#include "support/run_program.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

// How long the constructor waits for the script to print its port.
constexpr auto STARTUP_LIMIT = 20s;

// Puts "--record PATH" ahead of the caller's arguments, so the script always knows where to log
// requests.
std::vector<std::string> with_record(const std::filesystem::path& record, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--record", record.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace

// folder_ is declared before server_, so it is constructed first and exists when its path is used
// here; swapping the two member declarations would break this.
FakeLlmServer::FakeLlmServer(const std::vector<std::string>& arguments)
    : server_(source_dir() / "tests/postprocess/fake_llm_server.py", with_record(folder_ / "requests.jsonl", arguments),
              STARTUP_LIMIT) {
    // No first line within STARTUP_LIMIT means the script never reported a port.
    if (!server_.first_line()) throw std::runtime_error("the fake server did not start");
    port_ = static_cast<std::uint16_t>(std::stoi(*server_.first_line()));
}

// Every line of the record file must be valid JSON; nlohmann::json::parse throws on a bad line.
std::vector<nlohmann::json> FakeLlmServer::requests() const {
    std::vector<nlohmann::json> out;
    for (const auto& line : read_lines(folder_ / "requests.jsonl")) out.push_back(nlohmann::json::parse(line));
    return out;
}

}  // namespace sorvantel::testing
