/*
 * Test doubles that record every side effect of the worker as one string line in a shared Trace.
 * recording_proxy turns UI events into lines, FakeEngineHost scripts model loads and transcripts,
 * and FakePorts scripts recordings, pastes, polishing and clocks. Tests fill the public queues and
 * maps, then compare the Trace with the expected sequence. Both fakes and the proxy hold the Trace
 * by reference, so it must outlive them.
 */
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/ui_event.hpp"
#include "worker/engine_host.hpp"
#include "worker/worker_ports.hpp"

namespace sorvantel::testing {

// One ordered record of everything the worker did to the world.
using Trace = std::vector<std::string>;

// The lambda captures the trace by reference and returns true for every event.
inline EventProxy recording_proxy(Trace& trace) {
    return EventProxy([&trace](UiEvent event) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                // Only the marker, text or model id is kept, and any event type not listed becomes
                // the line "ui event".
                if constexpr (std::is_same_v<E, ui_event::State>) trace.push_back("state " + e.marker);
                else if constexpr (std::is_same_v<E, ui_event::Status>) trace.push_back("status " + e.text);
                else if constexpr (std::is_same_v<E, ui_event::History>) trace.push_back("history");
                else if constexpr (std::is_same_v<E, ui_event::StoredSettings>)
                    trace.push_back("settings model=" + e.settings.model);
                else trace.push_back("ui event");
            },
            event);
        return true;
    });
}

// A scripted engine: loads succeed unless the id is listed in `failing_loads`,
// transcriptions come from `transcripts` in order.
class FakeEngineHost : public EngineHost {
public:
    explicit FakeEngineHost(Trace& trace) : trace_(trace) {}

    std::map<std::string, std::string> failing_loads;  // id -> error message
    // failing_loads is checked first, so an id listed in both maps fails on every load and its
    // failing_once entry is never used up.
    std::map<std::string, std::string> failing_once;   // id -> error of its first load only
    std::vector<std::string> progress_texts;            // sent through the progress function at each load
    std::deque<std::expected<std::string, std::string>> transcripts;
    std::function<void()> on_load;  // runs after each successful load

    std::expected<void, std::string> load(const std::string& id, const std::optional<std::filesystem::path>& model_dir,
                                          std::function<void(std::string)> progress) override {
        trace_.push_back(fmt::format("load {}{}", id, model_dir ? " from " + model_dir->string() : ""));
        // Progress texts go out before the failure checks, so failed loads report progress too.
        for (const auto& text : progress_texts) progress(text);
        if (auto failure = failing_loads.find(id); failure != failing_loads.end())
            return std::unexpected(failure->second);
        // extract removes the entry, so the second load of the same id succeeds.
        if (auto failure = failing_once.extract(id)) return std::unexpected(failure.mapped());
        // loaded_ changes only on success, so after a failed load the trace keeps naming the
        // earlier id.
        loaded_ = id;
        if (on_load) on_load();
        return {};
    }

    std::expected<std::string, std::string> transcribe(std::span<const float> samples) override {
        // Example line: "transcribe 16000 samples with parakeet-v3"; before any successful load
        // the id part is empty.
        trace_.push_back(fmt::format("transcribe {} samples with {}", samples.size(), loaded_));
        // When no transcript is queued, the result is an empty string rather than an error.
        if (transcripts.empty()) return std::string();
        auto next = transcripts.front();
        transcripts.pop_front();
        return next;
    }

    // loaded_ is not cleared, so transcriptions after a release still name the released id.
    void release() override { trace_.push_back("release " + loaded_); }

private:
    Trace& trace_;
    std::string loaded_;
};

class FakePorts : public WorkerPorts {
public:
    explicit FakePorts(Trace& trace) : trace_(trace) {}

    std::deque<std::size_t> utterance_sizes;  // samples returned by each stop
    AppClass app_class = AppClass::Other;
    std::deque<std::expected<void, std::string>> paste_results;
    std::optional<std::string> polish_result;
    // How far the monotonic clock moves at each reading.
    std::chrono::microseconds clock_step{0};
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

    void start_recording() override { trace_.push_back("start recording"); }
    void cancel_recording() override { trace_.push_back("cancel recording"); }
    std::vector<float> stop_recording() override {
        trace_.push_back("stop recording");
        // Each stop uses up one queued size, and an empty queue yields zero samples.
        std::size_t size = utterance_sizes.empty() ? 0 : utterance_sizes.front();
        if (!utterance_sizes.empty()) utterance_sizes.pop_front();
        return std::vector<float>(size, 0.0f);
    }
    // Any cue other than Start is recorded as "cue error".
    void play(Cue cue) override { trace_.push_back(cue == Cue::Start ? "cue start" : "cue error"); }
    AppClass foreground_app_class() override { return app_class; }
    std::expected<void, std::string> paste_text(const std::string& text, AppClass target) override {
        // With target CodeOrTerminal and text "hi", the line is "paste into a terminal hi".
        trace_.push_back((target == AppClass::CodeOrTerminal ? "paste into a terminal " : "paste ") + text);
        // When the queue is empty, pastes succeed.
        if (paste_results.empty()) return {};
        auto result = paste_results.front();
        paste_results.pop_front();
        return result;
    }
    std::expected<void, std::string> send_enter() override {
        trace_.push_back("enter");
        return {};
    }
    std::optional<std::string> polish_text(const std::string& text, const std::string& model) override {
        trace_.push_back(fmt::format("polish {} with {}", text, model));
        return polish_result;
    }
    void log(std::string line) override { trace_.push_back("log " + line); }
    void record_event(std::string message) override { trace_.push_back("event " + message); }
    std::chrono::steady_clock::time_point monotonic_now() override {
        // The clock moves before it is read, so with a step of 500ms the readings are 500ms, 1s,
        // 1.5s past the epoch; the default step of 0 keeps it frozen.
        monotonic_ += clock_step;
        return monotonic_;
    }
    // The wall clock stays fixed unless a test assigns `now`.
    std::chrono::system_clock::time_point system_now() override { return now; }

private:
    Trace& trace_;
    // Starts at the steady_clock epoch.
    std::chrono::steady_clock::time_point monotonic_{};
};

}  // namespace sorvantel::testing
