#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sorvantel {

// A download gives up when its average speed stays below
// DOWNLOAD_LOWEST_SPEED_KIB KiB per second for this long (nothing at all
// arriving included), so neither a dead network nor a server that trickles
// can hold the worker for ever.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{60};
inline constexpr long DOWNLOAD_LOWEST_SPEED_KIB = 1;

// Seams for the tests of the downloads; the program always uses the defaults.
struct DownloadHooks {
    // Trusted in place of the system's certificate authorities (certificate
    // and host name checks stay on).
    std::optional<std::filesystem::path> trusted_ca_file;
    // Every connection goes to this port on 127.0.0.1, whatever the host.
    std::optional<std::uint16_t> loopback_port;
    std::chrono::seconds stall_timeout = DOWNLOAD_STALL_TIMEOUT;
};

}  // namespace sorvantel
