#pragma once

#include <memory>

#include "platform/beeper.hpp"
#include "platform/clipboard.hpp"
#include "platform/foreground_app.hpp"
#include "platform/key_injector.hpp"
#include "recorder/recorder_state.hpp"
#include "worker/worker_ports.hpp"

namespace sorvantel {

// The desktop services a dictation uses, for the live worker. The clipboard is
// the program's one clipboard object: on X11 it keeps serving the text it set.
struct DesktopPorts {
    std::unique_ptr<platform::Beeper> beeper;
    std::unique_ptr<platform::ForegroundApp> foreground;
    std::shared_ptr<platform::Clipboard> clipboard;
    std::unique_ptr<platform::KeyInjector> keys;
};

// The worker's ports over the real recorder, desktop, language-model server,
// log, recent events and clocks.
class LivePorts : public WorkerPorts {
public:
    LivePorts(std::shared_ptr<RecorderState> recorder, DesktopPorts desktop);

    void start_recording() override;
    void cancel_recording() override;
    std::vector<float> stop_recording() override;

    void play(Cue cue) override;

    AppClass foreground_app_class() override;
    std::expected<void, std::string> paste_text(const std::string& text, AppClass app_class) override;
    std::expected<void, std::string> send_enter() override;

    std::optional<std::string> polish_text(const std::string& text, const std::string& model) override;

    void log(std::string line) override;
    void record_event(std::string message) override;

    std::chrono::steady_clock::time_point monotonic_now() override;
    std::chrono::system_clock::time_point system_now() override;

private:
    std::shared_ptr<RecorderState> recorder_;
    DesktopPorts desktop_;
};

}  // namespace sorvantel
