#include "base/end_process.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/text_file.hpp"

namespace sorvantel {

void end_process(int code) {
    stop_file_writes();
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace sorvantel
