#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/audio_capture.hpp"

namespace sorvantel {

// The recorder thread's running stream, kept for the life of the process and
// released just before the process ends: a process that ends while its audio
// driver still runs a stream can crash in the driver's own threads (Wine's
// PulseAudio driver does).
class CaptureHold {
public:
    // On the recorder thread, once the stream runs: keeps it until release()
    // asks for it, then releases it, logs "mic: closed" and returns.
    void keep(std::unique_ptr<platform::InputStream> stream);
    // No stream will come: the device could not be opened.
    void give_up();
    // Asks for the stream to go and waits at most `limit` for that, so that
    // a stuck driver cannot hold the end up. True once no stream runs.
    bool release(std::chrono::milliseconds limit);

private:
    void mark_released();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool release_asked_ = false;
    bool released_ = false;
};

// From now on end_process releases the stream of `hold`, waiting at most
// `limit`, before the process ends.
void release_at_process_end(std::shared_ptr<CaptureHold> hold, std::chrono::milliseconds limit);

}  // namespace sorvantel
