#pragma once

namespace sorvantel {

// Ends the process with `code` once no file write is under way, without
// running the destructors that threads still running might race.
[[noreturn]] void end_process(int code);

}  // namespace sorvantel
