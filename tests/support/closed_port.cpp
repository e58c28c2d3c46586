/*
 * Finds a loopback TCP port that nobody listens on. It binds port 0, reads back the number the
 * kernel chose, then closes the socket.
 */
#include "support/closed_port.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvantel::testing {

std::uint16_t closed_port() {
    // Bind an ephemeral port, then close it: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 in address makes bind pick an ephemeral port, and getsockname writes it back into the
    // same address. A failed socket call leaves fd negative, which leads straight to the throw.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace sorvantel::testing
