#pragma once

#include <functional>

namespace sorvantel {

// From now on end_process runs `step` first, on the thread that ends the
// process: what must go before the system tears the process down. A later
// call replaces the step. The step must be safe to run on any thread, and
// from two at once.
void before_process_end(std::function<void()> step);

// Ends the process with `code` once the step before it has run and no file
// write is under way, without running the destructors that threads still
// running might race.
[[noreturn]] void end_process(int code);

}  // namespace sorvantel
