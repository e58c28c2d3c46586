#include "main/tray_mode.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/detached_thread.hpp"
#include "base/end_process.hpp"
#include "diagnostics/log.hpp"
#include "hotkey/hold_key.hpp"
#include "hotkey/hook.hpp"
#include "main/desktop.hpp"
#include "main/quit_signals.hpp"
#include "platform/event_loop.hpp"
#include "postprocess/shared_vocabulary.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "recorder/capture_hold.hpp"
#include "recorder/recorder.hpp"
#include "recorder/recorder_state.hpp"
#include "settings/shared_settings.hpp"
#include "system/open_at_login.hpp"
#include "ui/module_page_sources.hpp"
#include "ui/page_document.hpp"
#include "ui/page_fill.hpp"
#include "ui/page_handler.hpp"
#include "ui/page_models.hpp"
#include "ui/tray_menu.hpp"
#include "ui/ui_context.hpp"
#include "worker/command_queue.hpp"
#include "worker/controller.hpp"
#include "worker/live_engine_host.hpp"
#include "worker/live_ports.hpp"

namespace sorvantel {
namespace {

// How long quitting waits for a clipboard manager to take the clipboard over.
constexpr std::chrono::milliseconds CLIPBOARD_HAND_OVER_LIMIT{2000};
// How long the end of the process waits for the microphone's stream to be
// released; a stuck audio driver does not hold the quit up longer.
constexpr std::chrono::milliseconds CAPTURE_RELEASE_LIMIT{2000};

// The program cannot work without any of its threads: one that cannot be
// started ends it.
void start_or_end(std::move_only_function<void()> body) {
    if (auto started = start_detached(std::move(body)); !started) {
        log("failed to spawn thread: {}", started.error());
        end_process(EXIT_FAILURE);
    }
}

// A toolkit's error reaches the report unchanged.
AppError toolkit_error(std::string text) { return AppError{std::move(text), {}}; }

// The page with the hold key's label and the state it draws itself from. The
// settings lock is held while the state is gathered, the open-at-login query
// included, and released before the page is filled.
std::string page_text(const std::string& key_name, const SharedSettings& settings, platform::Autostart& autostart) {
    const PageState state = settings.read([&](const Settings& s) {
        return PageState{
            .models = page_models_json(),
            .open_at_login = open_at_login_enabled(autostart),
            .settings = settings_to_value(s),
        };
    });
    return fill_page(settings_page_document(), hold_key_label(key_name), state);
}

}  // namespace

AppError run_tray_mode(const CliOptions& options) {
    catch_quit_signals();

    LoadedSettings loaded = load_settings_file();
    // Read before the record is shared; no other thread exists yet.
    const std::string key_name = options.key ? *options.key : loaded.settings.key;
    const std::uint64_t prebuffer_ms = loaded.settings.prebuffer_ms;
    const bool denoise = loaded.settings.denoise;
    auto settings = std::make_shared<SharedSettings>(std::move(loaded.settings), loaded.unreadable);
    const auto key_code = parse_hold_key(key_name);
    if (!key_code) return AppError{key_code.error(), {}};

    // One copy per user and desktop: two would both paste every dictation.
    auto instance = claim_desktop_instance();
    if (!instance) return AppError{std::move(instance.error()), {}};
    if (std::holds_alternative<platform::AlreadyRunning>(*instance)) {
        log("Sorvantel is already running: showing its window.");
        end_process(0);
    }
    const std::unique_ptr<platform::InstanceClaim> claim = std::move(std::get<0>(*instance));

    auto [sender, receiver] = make_command_queue();

    auto recorder = std::make_shared<RecorderState>();
    recorder->denoise = denoise;
    auto capture = std::make_shared<CaptureHold>();
    // A failed microphone reaches the worker, which shows it as the status.
    start_or_end([device = options.device, recorder, prebuffer_ms, sender, capture] {
        recorder_thread_main(
            make_desktop_audio_host, device, recorder, prebuffer_ms,
            [&sender](std::string reason) { sender.send(command::MicrophoneFailed{std::move(reason)}); }, capture);
    });
    // However the process ends from here on, the stream goes first.
    release_at_process_end(capture, CAPTURE_RELEASE_LIMIT);

    auto created_loop = make_desktop_event_loop();
    if (!created_loop) return toolkit_error(std::move(created_loop.error()));
    const std::unique_ptr<platform::EventLoop> loop = std::move(*created_loop);
    const EventProxy proxy = ui_event_proxy(loop->proxy());
    // Also the way back to a closed window on a desktop without a tray.
    if (auto served = claim->serve([proxy] { proxy.post(ui_event::ShowWindow{}); }); !served)
        log("{}", served.error());

    auto vocabulary = std::make_shared<SharedVocabulary>();
    vocabulary->value = load_vocabulary();

    DesktopPorts desktop = make_desktop_ports(*key_code);
    // What the clipboard holds after a dictation lives only as long as the program serves it.
    const std::shared_ptr<platform::Clipboard> clipboard = desktop.clipboard;

    start_or_end([context = WorkerContext{
                      .commands = std::move(receiver),
                      .proxy = proxy,
                      .options = {.model_dir = options.model_dir, .key = options.key, .no_sound = options.no_sound},
                      .settings = settings,
                      .vocabulary = vocabulary,
                      .engine = std::make_unique<LiveEngineHost>(),
                      .ports = std::make_unique<LivePorts>(recorder, std::move(desktop)),
                  }]() mutable { controller_thread_main(std::move(context)); });

    start_or_end([sender, proxy, code = *key_code, monitor = make_desktop_keyboard_monitor()]() mutable {
        hotkey_thread_main(std::move(sender), std::move(proxy), code, std::move(monitor));
    });

    auto window = loop->create_window(settings_window_options());
    if (!window) return toolkit_error(std::move(window.error()));

    std::shared_ptr<platform::Autostart> autostart = make_desktop_autostart();
    std::string page = page_text(key_name, *settings, *autostart);
    auto page_handler = std::make_shared<PageHandler>(PageHandler{
        .proxy = proxy,
        .commands = sender,
        .shared_settings = settings,
        .recorder = recorder,
        .vocabulary = vocabulary,
        .autostart = std::move(autostart),
        .shell = make_desktop_shell(),
    });
    auto web_view = loop->create_web_view(**window, std::move(page), [page_handler](std::string_view message) {
        handle_page_message(*page_handler, message);
    });
    if (!web_view) return toolkit_error(std::move(web_view.error()));

    auto menu = loop->create_tray_menu();
    if (!menu) return toolkit_error(std::move(menu.error()));
    auto items = build_tray_menu(**menu);
    if (!items) return toolkit_error(std::move(items.error()));
    (*menu)->set_click_handler([handler = MenuHandler{.proxy = proxy, .quit_id = items->quit_id,
                                                      .open_id = items->open_id}](const std::string& item_id) {
        forward_menu_event(handler, item_id);
    });

    UiContext context{
        .web_view = std::move(*web_view),
        .tray_icon = nullptr,
        .menu = std::move(*menu),
        .window = std::move(*window),
        .status_item = std::move(items->status),
        .sources = std::make_shared<ModulePageSources>(vocabulary),
        .create_tray_icon = [&loop](platform::TrayIconOptions icon) { return loop->create_tray_icon(std::move(icon)); },
    };
    forward_quit_signals(proxy);
    const int exit_code = loop->run([&context](platform::LoopEvent event, platform::ControlFlow& control) {
        handle_event(context, std::move(event), control);
    });
    // Releasing the icon takes it out of the notification area; the window closes.
    context = UiContext{};
    clipboard->hand_over(CLIPBOARD_HAND_OVER_LIMIT);
    end_process(exit_code);
}

}  // namespace sorvantel
