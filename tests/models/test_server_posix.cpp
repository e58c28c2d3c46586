/*
 * On POSIX the servers run as a child process. ChildServer starts https_server.py through
 * ScriptServer with the served folder, the state folder and the certificate names, allowing
 * START_LIMIT for the start.
 */
#include "support/run_program.hpp"
#include "support/script_server.hpp"
#include "test_server.hpp"

namespace sorvantel::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto START_LIMIT = 20s;

class ChildServer : public ServerProcess {
public:
    ChildServer(const std::filesystem::path& root, const std::filesystem::path& state, const std::string& names)
        : script_(source_dir() / "tests/models/https_server.py",
                  {"--root", root.string(), "--state", state.string(), "--names", names}, START_LIMIT) {}
    const std::optional<std::string>& first_line() const { return script_.first_line(); }

private:
    ScriptServer script_;
};

}  // namespace

std::unique_ptr<ServerProcess> start_server_process(const std::filesystem::path& root,
                                                    const std::filesystem::path& state, const std::string& names,
                                                    std::string& ports) {
    auto child = std::make_unique<ChildServer>(root, state, names);
    // No first line gives empty ports, which the TestServer constructor turns into an exception.
    // The child is still handed back, so it is stopped along with its owner.
    ports = child->first_line().value_or("");
    return child;
}

}  // namespace sorvantel::testing
