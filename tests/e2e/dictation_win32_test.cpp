// A dictation under Wine, wired as tray mode wires it but without the window
// and the tray: the recorder on WASAPI (the null sink of scripts/with-pulse is
// the microphone), the hold-key hook, and the live worker with the program's
// Windows ports and the engine on the synthetic Parakeet model (under Wine
// tray mode itself stops at the web view: Wine has no WebView2 Runtime).
// Wine's notepad has the focus; xdotool holds the key while the fixture plays
// into the sink.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>
#include <shlobj.h>

#include "base/detached_thread.hpp"
#include "base/end_process.hpp"
#include "hotkey/hold_key.hpp"
#include "hotkey/hook.hpp"
#include "main/desktop.hpp"
#include "recorder/recorder.hpp"
#include "settings/shared_settings.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"
#include "worker/controller.hpp"
#include "worker/live_engine_host.hpp"
#include "worker/live_ports.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;

constexpr auto START_LIMIT = 60s;  // Wine's start-up and the model's load on a busy machine
constexpr auto STEP_LIMIT = 20s;
constexpr auto POLL = 50ms;
constexpr std::uint64_t PREBUFFER_MS = 300;
// How much more is recorded after the fixture has played, before the key is
// let go: the capture path (sound server and device buffers) lags behind
// playback.
constexpr std::uint64_t CAPTURE_LAG_MS = 500;
// Right Alt, the hold key of the default settings, by its keycode in the
// test display's keymap: let go on its own it would open notepad's menu bar,
// which would then take the Ctrl+V.
constexpr const char* HOLD_KEY = "108";
const std::string DICTATED = "hello, world.";

// The worker's state markers and statuses, as the user-interface thread would get them.
class UiEvents {
public:
    EventProxy proxy() {
        return EventProxy([this](UiEvent event) {
            std::lock_guard lock(mutex_);
            if (auto* state = std::get_if<ui_event::State>(&event)) markers_.push_back(state->marker);
            if (auto* status = std::get_if<ui_event::Status>(&event)) statuses_.push_back(status->text);
            return true;
        });
    }
    std::string last_marker() const {
        std::lock_guard lock(mutex_);
        return markers_.empty() ? std::string() : markers_.back();
    }
    std::string statuses() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& status : statuses_) all += status + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> markers_;
    std::vector<std::string> statuses_;
};

// A null sink with nothing playing can take seconds to deliver the
// microphone's first audio: once the pre-buffer is full, audio flows, and what
// the fixture plays is recorded.
bool prebuffer_full(RecorderState& recorder) {
    std::lock_guard lock(recorder.mutex);
    return recorder.pre.capacity() > 0 && recorder.pre.size() == recorder.pre.capacity();
}

std::size_t recorded_samples(RecorderState& recorder) {
    std::lock_guard lock(recorder.mutex);
    return recorder.samples.size();
}

std::filesystem::path roaming_folder() {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) {
        CoTaskMemFree(path);
        throw std::runtime_error("no roaming application-data folder");
    }
    std::filesystem::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DictationUnderWine, TheHeldKeyTypesTheFixturesTextIntoNotepadAndKeepsItInTheHistory) {
    const auto notepad = testing::Notepad::start_focused(START_LIMIT);
    ASSERT_NE(notepad, nullptr) << "notepad never had the focus";
    const std::filesystem::path history = roaming_folder() / "sorvantel" / "history.jsonl";
    std::filesystem::remove(history);

    UiEvents events;
    const EventProxy proxy = events.proxy();
    WorkerOptions options;
    options.model_dir = std::filesystem::path(SORVANTEL_BUILD_DIR) / "fixtures/parakeet/model";
    options.no_sound = true;
    const Settings settings;
    const auto hold_key = parse_hold_key(settings.key);
    ASSERT_TRUE(hold_key.has_value()) << hold_key.error();

    auto [sender, receiver] = make_command_queue();
    auto recorder = std::make_shared<RecorderState>();
    recorder->denoise = settings.denoise;
    // The test holds the microphone's stream itself, where the program's
    // recorder thread would keep it for ever, and lets it go before the
    // process ends: Wine 8 ends a process's threads with a signal, and the
    // audio driver's timer thread of a running stream now and then crashes
    // on it, so that the process dies of a segmentation fault after the last
    // line of output. A released stream has no timer thread.
    auto audio = make_desktop_audio_host();
    ASSERT_TRUE(audio.has_value()) << audio.error().message;
    auto microphone = open_capture(**audio, recorder, std::nullopt, PREBUFFER_MS);
    ASSERT_TRUE(microphone.has_value()) << microphone.error().message;
    ASSERT_TRUE(start_detached([context = WorkerContext{
                                    .commands = std::move(receiver),
                                    .proxy = proxy,
                                    .options = options,
                                    .settings = std::make_shared<SharedSettings>(settings),
                                    .vocabulary = std::make_shared<SharedVocabulary>(),
                                    .engine = std::make_unique<LiveEngineHost>(),
                                    .ports = std::make_unique<LivePorts>(recorder, make_desktop_ports(*hold_key)),
                                }]() mutable { controller_thread_main(std::move(context)); }));
    ASSERT_TRUE(start_detached([sender, proxy, code = *hold_key, monitor = make_desktop_keyboard_monitor()]() mutable {
        hotkey_thread_main(std::move(sender), std::move(proxy), code, std::move(monitor));
    }));

    ASSERT_TRUE(testing::eventually([&] { return events.last_marker() == MARKER_IDLE; }, START_LIMIT, POLL))
        << events.statuses();
    ASSERT_TRUE(testing::eventually([&] { return prebuffer_full(*recorder); }, START_LIMIT, POLL))
        << "the microphone delivered no audio";
    const auto recording_started = [&] { return events.last_marker() == MARKER_RECORDING; };
    // The hook is installed on its own thread: the first presses may come before it.
    ASSERT_TRUE(testing::eventually(
        [&] {
            if (!testing::xdotool({"keydown", HOLD_KEY})) return false;
            if (testing::eventually(recording_started, 2s, POLL)) return true;
            (void)testing::xdotool({"keyup", HOLD_KEY});
            (void)testing::eventually([&] { return events.last_marker() == MARKER_IDLE; }, 2s, POLL);
            return false;
        },
        STEP_LIMIT, 0ms))
        << events.statuses();
    const std::filesystem::path wav = std::filesystem::path(SORVANTEL_BUILD_DIR) / "fixtures/parakeet/hello_world.wav";
    ASSERT_TRUE(PlaySoundW(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    const std::size_t lag = recorder->sample_rate.load() * CAPTURE_LAG_MS / 1000;
    const std::size_t played = recorded_samples(*recorder);
    ASSERT_TRUE(testing::eventually([&] { return recorded_samples(*recorder) >= played + lag; }, STEP_LIMIT, POLL))
        << "the microphone stopped delivering audio";
    ASSERT_TRUE(testing::xdotool({"keyup", HOLD_KEY}));

    std::string text;
    EXPECT_TRUE(testing::eventually([&] { return (text = notepad->text()) == DICTATED; }, STEP_LIMIT, POLL))
        << "notepad: " << text << "\n" << events.statuses();
    std::string entries;
    EXPECT_TRUE(testing::eventually(
        [&] { return (entries = read_file(history)).find("\"text\":\"" + DICTATED + "\"") != std::string::npos; },
        STEP_LIMIT, POLL))
        << history << ": " << entries;
}

}  // namespace
}  // namespace sorvantel

// The threads of the dictation road are never joined, as in the program: the
// test ends the process the way the program does, without the destructors
// that those threads would race.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    sorvantel::end_process(result);
}
