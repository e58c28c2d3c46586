// The worker's own share of a dictation: from the key's release to the paste
// call, for a 10 s utterance captured at 48 kHz, with an engine that answers
// at once. Everything but inference is real: the recorder's stop (mixing,
// resampling), the clean-up chain, learning and saving the vocabulary. The
// history is written after the paste, so it is not part of this time.
#include <cmath>

#include <benchmark/benchmark.h>

#include "recorder/recording.hpp"
#include "support/temp_dir.hpp"
#include "worker/controller.hpp"

namespace sorvantel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t DEVICE_RATE = 48000;
constexpr int UTTERANCE_SECONDS = 10;
constexpr std::size_t CALLBACK_FRAMES = 480;
const std::string TRANSCRIPT =
    "So um the meeting with Anna and the OpenAI folks moved to Thursday, new line, "
    "please send the agenda to Bob before noon and uh keep it short.";

class InstantEngine : public EngineHost {
public:
    std::expected<void, std::string> load(const std::string&, const std::optional<std::filesystem::path>&,
                                          std::function<void(std::string)>) override {
        return {};
    }
    std::expected<std::string, std::string> transcribe(std::span<const float>) override { return TRANSCRIPT; }
    void release() override {}
};

// The real recorder; the paste only notes the time it was asked for.
class TimedPorts : public WorkerPorts {
public:
    TimedPorts(std::shared_ptr<RecorderState> recorder, Clock::time_point& released, Clock::time_point& pasted)
        : recorder_(std::move(recorder)), released_(released), pasted_(pasted) {}

    void start_recording() override { sorvantel::start_recording(*recorder_); }
    void cancel_recording() override { sorvantel::cancel_recording(*recorder_); }
    std::vector<float> stop_recording() override {
        released_ = Clock::now();
        return sorvantel::stop_recording(*recorder_);
    }
    void play(Cue) override {}
    AppClass foreground_app_class() override { return AppClass::Other; }
    std::expected<void, std::string> paste_text(const std::string&, AppClass) override {
        pasted_ = Clock::now();
        return {};
    }
    std::expected<void, std::string> send_enter() override { return {}; }
    std::optional<std::string> polish_text(const std::string&, const std::string&) override { return std::nullopt; }
    void log(std::string) override {}
    void record_event(std::string) override {}
    Clock::time_point monotonic_now() override { return Clock::now(); }
    std::chrono::system_clock::time_point system_now() override { return std::chrono::system_clock::now(); }

private:
    std::shared_ptr<RecorderState> recorder_;
    Clock::time_point& released_;
    Clock::time_point& pasted_;
};

void BM_KeyUpToPaste(benchmark::State& state) {
    testing::TempDataDir data;
    Settings settings;
    settings.save_history = false;
    auto shared_settings = std::make_shared<SharedSettings>(settings);
    auto vocabulary = std::make_shared<SharedVocabulary>();

    // Two interleaved channels of a 220 Hz tone, as the device delivers them.
    std::vector<float> buffer(CALLBACK_FRAMES * 2);
    for (std::size_t i = 0; i < CALLBACK_FRAMES; ++i)
        buffer[2 * i] = buffer[2 * i + 1] = 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * i / DEVICE_RATE);

    for (auto _ : state) {
        auto recorder = std::make_shared<RecorderState>();
        recorder->sample_rate = DEVICE_RATE;
        sorvantel::start_recording(*recorder);
        for (std::size_t n = 0; n < DEVICE_RATE * UTTERANCE_SECONDS / CALLBACK_FRAMES; ++n)
            on_audio_data(*recorder, buffer, 2);

        Clock::time_point released, pasted;
        auto [sender, receiver] = make_command_queue();
        sender.send(command::KeyUp{});
        { CommandSender gone = std::move(sender); }
        WorkerContext context{std::move(receiver), EventProxy(), WorkerOptions{}, shared_settings, vocabulary,
                              std::make_unique<InstantEngine>(),
                              std::make_unique<TimedPorts>(recorder, released, pasted)};
        (void)run_controller(context);
        state.SetIterationTime(std::chrono::duration<double>(pasted - released).count());
    }
}
BENCHMARK(BM_KeyUpToPaste)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvantel
