/*
 * Hands the running stream from the recorder thread to the end of the process. keep() blocks until
 * release() sets release_asked_, then drops the stream and sets released_, which release() waits
 * for with a time limit. give_up() sets released_ directly, and both flags change only under
 * mutex_.
 */
#include "recorder/capture_hold.hpp"

#include <utility>

#include "base/end_process.hpp"
#include "diagnostics/log.hpp"

namespace sorvantel {

void CaptureHold::keep(std::unique_ptr<platform::InputStream> stream) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return release_asked_; });
    }
    // The stream is reset outside the lock, so a slow driver shutdown never holds mutex_.
    stream.reset();
    log("mic: closed");
    mark_released();
}

void CaptureHold::give_up() { mark_released(); }

void CaptureHold::mark_released() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool CaptureHold::release(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    release_asked_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, limit, [this] { return released_; });
}

void release_at_process_end(std::shared_ptr<CaptureHold> hold, std::chrono::milliseconds limit) {
    before_process_end([hold = std::move(hold), limit] { (void)hold->release(limit); });
}

}  // namespace sorvantel
