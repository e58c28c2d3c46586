/*
 * Under Wine the servers run on the Linux side. start_server_process opens a TCP connection to a
 * launcher on the loopback address, reading the launcher's port from a file in the build folder.
 * It sends one JSON line with the Unix paths of both folders and the certificate names, and takes
 * the single reply line as the ports. The open connection is the ServerProcess, so the servers
 * live as long as it does.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/run_program.hpp"
#include "test_server.hpp"

namespace sorvantel::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD REPLY_LIMIT_MS = 20000;
constexpr char LAUNCHER_PORT_FILE[] = "tests/models/https-launcher.port";

// The launcher runs on the Linux side and wants Unix paths: Wine's own
// export tells them.
std::string unix_path(const fs::path& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    // Through void*, as GetProcAddress gives every function one type.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // A null address means the function is not exported, and these tests cannot go on without it.
    if (convert == nullptr) throw std::runtime_error("the download tests run under Wine only");
    char* converted = convert(path.c_str());
    if (converted == nullptr) throw std::runtime_error("no Unix path for a test folder");
    std::string text(converted);
    // The text is copied before the returned buffer goes back to the process heap.
    HeapFree(GetProcessHeap(), 0, converted);
    return text;
}

std::uint16_t launcher_port() {
    std::ifstream in(build_dir() / LAUNCHER_PORT_FILE);
    unsigned port = 0;
    // A missing file, or one without a number, throws and names the fixture that writes it.
    if (!(in >> port)) throw std::runtime_error("the HTTPS launcher is not running (CTest fixture https_launcher)");
    return static_cast<std::uint16_t>(port);
}

class LauncherConnection : public ServerProcess {
public:
    LauncherConnection() {
        // A function-local static, so WSAStartup runs once per process, and a failed start makes
        // every later connection throw.
        static const bool started = [] {
            WSADATA data{};
            return WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        socket_ = started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
        if (socket_ == INVALID_SOCKET) throw std::runtime_error("no socket for the HTTPS launcher");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(launcher_port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach the HTTPS launcher");
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&REPLY_LIMIT_MS),
                     sizeof REPLY_LIMIT_MS);
    }
    LauncherConnection(const LauncherConnection&) = delete;
    LauncherConnection& operator=(const LauncherConnection&) = delete;
    // The launcher stops the servers once the connection closes.
    ~LauncherConnection() override { ::closesocket(socket_); }

    // Sends the request line; the reply line without its end, empty when none came.
    std::string ask(const std::string& request) {
        const std::string line = request + "\n";
        // A short send counts as no reply.
        if (::send(socket_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size())) return "";
        std::string reply;
        char c = 0;
        while (::recv(socket_, &c, 1, 0) == 1 && c != '\n') reply += c;
        // A closed connection or a timeout before the newline gives an empty reply.
        return c == '\n' ? reply : "";
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<ServerProcess> start_server_process(const fs::path& root, const fs::path& state,
                                                    const std::string& names, std::string& ports) {
    auto connection = std::make_unique<LauncherConnection>();
    // dump() without indentation writes no line breaks, so the request is exactly one line.
    const nlohmann::json request = {{"root", unix_path(root)}, {"state", unix_path(state)}, {"names", names}};
    ports = connection->ask(request.dump());
    return connection;
}

}  // namespace sorvantel::testing
