#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sorvantel {

// A download gives up when nothing at all has arrived for this long, so a
// dead network cannot hold the worker for ever.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{60};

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
