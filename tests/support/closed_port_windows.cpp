/*
 * Winsock form of closed_port. It starts Winsock once per process, binds a loopback TCP socket to
 * port 0, reads back the chosen port and closes the socket before returning the port.
 */
#include "support/closed_port.hpp"

#include <stdexcept>

#include <winsock2.h>

namespace sorvantel::testing {

std::uint16_t closed_port() {
    // The static initialiser runs WSAStartup on the first call only. If it failed, every later
    // call throws without trying again.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    // Bind an ephemeral port, then close it: nothing listens there afterwards.
    const SOCKET socket = started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    const bool bound = socket != INVALID_SOCKET &&
                       ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    // The socket is closed before the throw, so a failed bind or getsockname does not keep it
    // open.
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    if (!bound) throw std::runtime_error("cannot find a free port");
    return ntohs(address.sin_port);
}

}  // namespace sorvantel::testing
