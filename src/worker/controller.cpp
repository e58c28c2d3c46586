#include "worker/controller.hpp"

#include <fmt/format.h>

#include "base/end_process.hpp"
#include "base/path_text.hpp"
#include "base/saturating_cast.hpp"
#include "base/unicode_text.hpp"
#include "history/history.hpp"
#include "hotkey/hold_key.hpp"
#include "models/catalogue.hpp"
#include "postprocess/clean_up.hpp"
#include "recorder/resample.hpp"

namespace sorvantel {
namespace {

// Label of a model that the catalogue does not list (a --model-dir model).
constexpr std::string_view UNLISTED_MODEL_LABEL = "model";

class Controller {
public:
    explicit Controller(WorkerContext& context) : c_(context) {}

    std::expected<void, std::string> run() {
        const std::string model = c_.settings->read([](const Settings& s) { return s.model; });
        if (auto loaded = c_.engine->load(model, c_.options.model_dir, report_status()); !loaded)
            return std::unexpected(loaded.error());
        current_model_ = model;

        const std::string key = c_.options.key ? *c_.options.key
                                               : c_.settings->read([](const Settings& s) { return s.key; });
        post_state(MARKER_IDLE);
        c_.proxy.post(ui_event::Status{fmt::format("Ready. Hold {} to dictate.", hold_key_label(key))});

        while (auto command = c_.commands.receive()) {
            std::visit([this](auto& cmd) { handle(cmd); }, *command);
        }
        c_.engine->release();
        return {};
    }

private:
    // The worker's progress function: the text goes to the log and becomes the status.
    std::function<void(std::string)> report_status() {
        return [this](std::string text) {
            c_.ports->log(text);
            c_.proxy.post(ui_event::Status{std::move(text)});
        };
    }

    void post_state(std::string_view marker) { c_.proxy.post(ui_event::State{std::string(marker)}); }

    // Sound is allowed unless --no-sound was given; the setting is read at each cue.
    void cue(Cue which) {
        if (c_.options.no_sound) return;
        if (c_.settings->read([](const Settings& s) { return s.sounds; })) c_.ports->play(which);
    }

    void handle(const command::KeyDown&) {
        c_.ports->start_recording();
        cue(Cue::Start);
        post_state(MARKER_RECORDING);
    }

    // Comes through the queue, so it always follows the ready text, and it
    // stays the status after a model switch: every hold does nothing.
    void handle(const command::MicrophoneFailed& failed) {
        microphone_failure_ = fmt::format("Microphone unavailable: {}", failed.reason);
        c_.proxy.post(ui_event::Status{*microphone_failure_});
    }

    void handle(const command::Cancel&) {
        c_.ports->cancel_recording();
        post_state(MARKER_IDLE);
    }

    void handle(const command::SwitchModel& switch_to) {
        post_state(MARKER_LOADING);
        if (auto loaded = c_.engine->load(switch_to.id, c_.options.model_dir, report_status()); !loaded) {
            c_.ports->record_event(fmt::format("model switch failed: {}", loaded.error()));
            c_.proxy.post(ui_event::Status{fmt::format("Model switch failed: {}", loaded.error())});
            cue(Cue::Error);
        } else {
            current_model_ = switch_to.id;
            const ModelInfo* info = find_model(switch_to.id);
            c_.proxy.post(ui_event::Status{
                fmt::format("{} ready.", info != nullptr ? std::string_view(info->label) : UNLISTED_MODEL_LABEL)});
            if (microphone_failure_) c_.proxy.post(ui_event::Status{*microphone_failure_});
        }
        if (!c_.commands.switch_pending()) settle_model_setting();
        post_state(MARKER_IDLE);
    }

    // The page saves each chosen id before its switch is tried; left there, an
    // id that cannot load would end every later start. Once no switch waits,
    // the setting names the engine in use, and the page is told so that it
    // shows that model as chosen.
    void settle_model_setting() {
        Settings stored;
        const auto moved_aside = c_.settings->change_and_save([&](Settings& s) {
            const bool changed = s.model != current_model_;
            s.model = current_model_;
            stored = s;
            return changed;
        });
        if (moved_aside) report_status()(*moved_aside);
        c_.proxy.post(ui_event::StoredSettings{stored});
    }

    void handle(const command::KeyUp&) {
        std::vector<float> samples = c_.ports->stop_recording();
        post_state(MARKER_IDLE);

        const float audio_secs = static_cast<float>(samples.size()) / static_cast<float>(TARGET_SAMPLE_RATE);
        const std::uint64_t min_ms = c_.settings->read([](const Settings& s) { return s.min_utterance_ms; });
        if (audio_secs < static_cast<float>(min_ms) / 1000.0f) return;

        const auto start = c_.ports->monotonic_now();
        auto transcript = c_.engine->transcribe(samples);
        if (!transcript) {
            c_.ports->record_event(transcript.error());
            c_.ports->log(transcript.error());
            cue(Cue::Error);
            return;
        }
        // The text may be pasted into a terminal, where a control character
        // would act instead of being text.
        std::string heard(text::trim_white_space(text::drop_stray_controls(*transcript)));
        if (heard.empty()) {
            c_.ports->log(fmt::format("{:.1f}s audio -> (silence)", audio_secs));
            return;
        }

        // One consistent copy: a change on the page applies from the next dictation.
        const Settings settings = c_.settings->snapshot();
        auto [text, app_class] = clean_up(std::move(heard), settings, clean_up_context());
        if (text::trim_white_space(text).empty()) return;

        const double latency_ms = elapsed_seconds(start, c_.ports->monotonic_now()) * 1000.0;
        if (auto pasted = c_.ports->paste_text(text, app_class); !pasted) {
            c_.ports->record_event(fmt::format("paste failed: {}", pasted.error()));
            c_.ports->log(fmt::format("paste failed: {}", pasted.error()));
            cue(Cue::Error);
        } else if (app_class == AppClass::Chat && settings.auto_send) {
            (void)c_.ports->send_enter();
        }

        if (settings.save_history) {
            const auto moved_aside = append_history(Entry{
                .ts = unix_seconds(c_.ports->system_now()),
                .app = "",
                .text = text,
                .audio_secs = audio_secs,
                .latency_ms = saturating_cast<std::uint32_t>(latency_ms),
            });
            if (moved_aside)
                report_status()(fmt::format("History could not be read; it was moved to {} and a new history started.",
                                            path_text(*moved_aside)));
            // The page's history list follows each new entry.
            c_.proxy.post(ui_event::History{});
        }
        c_.ports->log(fmt::format("{:.1f}s audio -> {:.0f}ms | {}", audio_secs, latency_ms, text));
    }

    // The ports serve the steps of the clean-up chain that reach outside the text.
    CleanUpContext clean_up_context() {
        return {
            .vocabulary = *c_.vocabulary,
            .foreground_app_class = [this] { return c_.ports->foreground_app_class(); },
            .polish = [this](const std::string& text, const std::string& model) {
                return c_.ports->polish_text(text, model);
            },
        };
    }

    static double elapsed_seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
        if (to < from) return 0.0;
        return std::chrono::duration<double>(to - from).count();
    }

    WorkerContext& c_;
    // Id of the engine in use.
    std::string current_model_;
    // The status text of a microphone that could not be opened.
    std::optional<std::string> microphone_failure_;
};

}  // namespace

std::expected<void, std::string> run_controller(WorkerContext& context) { return Controller(context).run(); }

void controller_thread_main(WorkerContext context) {
    if (auto done = run_controller(context); !done) {
        context.ports->log(fmt::format("controller failed: {}", done.error()));
        // Other threads still run and hold shared state: end the process
        // without running destructors that would race them, once no file
        // write is under way.
        end_process(1);
    }
}

}  // namespace sorvantel
