/*
 * Starts a detached std::thread. A thread that cannot start is reported by std::thread as
 * std::system_error, which becomes the system's text.
 */
#include "base/detached_thread.hpp"

#include <system_error>
#include <thread>

#include "base/os_error.hpp"

namespace sorvantel {

std::expected<void, std::string> start_detached(std::move_only_function<void()> body) {
    try {
        // Detaching right away lets the temporary std::thread be destroyed without ending the
        // program.
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(os_error_text(error.code()));
    }
    return {};
}

}  // namespace sorvantel
