#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "postprocess/app_class.hpp"

namespace sorvantel {

enum class Cue { Start, Error };

// Everything outside the worker that a dictation touches and that is not
// plain text processing: the recorder, the sound cues, the focused
// application, the language-model server, the log and the clocks.
class WorkerPorts {
public:
    virtual ~WorkerPorts() = default;

    virtual void start_recording() = 0;
    virtual void cancel_recording() = 0;
    // The utterance as 16 kHz mono samples.
    virtual std::vector<float> stop_recording() = 0;

    virtual void play(Cue cue) = 0;

    virtual AppClass foreground_app_class() = 0;
    // `app_class` is that of the focused application: terminals paste another way.
    virtual std::expected<void, std::string> paste_text(const std::string& text, AppClass app_class) = 0;
    virtual std::expected<void, std::string> send_enter() = 0;

    // The rewrite the local language-model server accepts, or nothing.
    virtual std::optional<std::string> polish_text(const std::string& text, const std::string& model) = 0;

    // A line of the program's log (standard error).
    virtual void log(std::string line) = 0;
    // A failure kept for the bug report.
    virtual void record_event(std::string message) = 0;

    virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
    virtual std::chrono::system_clock::time_point system_now() = 0;
};

}  // namespace sorvantel
