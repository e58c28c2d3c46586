#pragma once

#include <functional>
#include <string>

namespace sorvantel {

// Receives each status text of a model download, on the downloading thread.
using ProgressFn = std::function<void(std::string)>;

}  // namespace sorvantel
