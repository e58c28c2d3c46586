/*
 * Starts detached threads and ends the process. A thread that cannot start goes through
 * end_process, which stops file writes and flushes standard error before _Exit skips destructors
 * and exit handlers.
 */
#include "main/threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "diagnostics/log.hpp"
#include "base/text_file.hpp"

namespace sorvantel {

void spawn_detached(std::move_only_function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        log("failed to spawn thread: {}", error.code().message());
        end_process(EXIT_FAILURE);
    }
}

void end_process(int code) {
    stop_file_writes();
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace sorvantel
