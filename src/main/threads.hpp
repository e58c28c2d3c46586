#pragma once

#include <functional>

namespace sorvantel {

// Starts `body` on a new thread with the default name and stack size and lets
// it go: no thread of the program is ever joined. A thread that cannot be
// started ends the program with "failed to spawn thread: {reason}".
void spawn_detached(std::move_only_function<void()> body);

// Ends the process with `code` once no file write is under way, without
// running the destructors that threads still running might race.
[[noreturn]] void end_process(int code);

}  // namespace sorvantel
