#include "base/end_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "base/text_file.hpp"

namespace sorvantel {
namespace {

// Shared, so that the way out takes it without a copy that could fail.
std::mutex step_mutex;
std::shared_ptr<const std::function<void()>> step_before_end;

}  // namespace

void before_process_end(std::function<void()> step) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(step));
    const std::lock_guard lock(step_mutex);
    step_before_end = std::move(shared);
}

void end_process(int code) {
    std::shared_ptr<const std::function<void()>> step;
    {
        const std::lock_guard lock(step_mutex);
        step = step_before_end;
    }
    if (step && *step) (*step)();
    stop_file_writes();
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace sorvantel
