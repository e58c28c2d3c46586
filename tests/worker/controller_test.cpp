/*
 * Runs run_controller with a fake engine and fake ports that append every action to one shared
 * trace, then compares the whole trace and the saved history with what each scenario expects.
 * WorkerRun queues all commands first and drops the sender, so the controller handles them and
 * returns, all on the test thread. The scenarios cover dictation outcomes, cleanup of the pasted
 * text, per-app paste, polish, cues, history, cancel, model switches and unreadable files. A death
 * test checks that a failed first load ends the process with code one.
 */
#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "history/history.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "worker/controller.hpp"
#include "worker_doubles.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;
using testing::FakeEngineHost;
using testing::FakePorts;
using testing::Trace;

const std::string IDLE = "state " + std::string(MARKER_IDLE);
const std::string RECORDING = "state " + std::string(MARKER_RECORDING);
const std::string LOADING = "state " + std::string(MARKER_LOADING);
// Every run begins this way: the default model parakeet-v3 loads, the worker goes idle, and the
// ready status names the default key.
const Trace START = {"load parakeet-v3", IDLE, "status Ready. Hold right \xE2\x8C\xA5 to dictate."};
// "cue start" is present only while sounds are on; the no-sound scenarios write this part out
// without it.
const Trace PRESS = {"start recording", "cue start", RECORDING};
const Trace RELEASE = {"stop recording", IDLE};

Trace join(std::initializer_list<Trace> parts) {
    Trace all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// setup may be nullptr; it changes the settings, options and fakes before the run starts.
// history_texts is in the order the entries were written.
struct Scenario {
    std::string name;
    std::vector<WorkerCommand> commands;
    std::function<void(Settings&, WorkerOptions&, FakeEngineHost&, FakePorts&)> setup;
    Trace expected;
    std::vector<std::string> history_texts;
    // Lets gtest print a scenario by its name instead of its bytes.
    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

// Runs the worker over `commands` with every sending end gone afterwards.
struct WorkerRun {
    // The data directory whose history.jsonl, settings.json and vocabulary.json the tests read
    // back.
    testing::TempDataDir dir;
    Trace trace;
    std::shared_ptr<SharedSettings> settings;
    // settings.json could not be read when the program started.
    bool unreadable_settings = false;

    std::expected<void, std::string> run(const Scenario& s) {
        Settings initial;
        WorkerOptions options;
        auto engine = std::make_unique<FakeEngineHost>(trace);
        auto ports = std::make_unique<FakePorts>(trace);
        // The defaults are one utterance of 16000 samples, a clock that moves 100 ms per step, and
        // one transcript; together they give the trace's "1.0s audio -> 100ms".
        ports->utterance_sizes = {16000};
        ports->clock_step = std::chrono::milliseconds(100);
        engine->transcripts = {std::string("Hello world.")};
        // setup runs before SharedSettings is built, so its changes to initial are the settings
        // the controller starts with.
        if (s.setup) s.setup(initial, options, *engine, *ports);
        settings = std::make_shared<SharedSettings>(initial, unreadable_settings);

        auto [sender, receiver] = make_command_queue();
        // Every command is queued before the controller starts.
        for (const auto& command : s.commands) sender.send(command);
        { CommandSender gone = std::move(sender); }
        // The receiver is moved in, and the controller keeps taking commands until receive returns
        // nullopt.
        WorkerContext context{std::move(receiver), testing::recording_proxy(trace), options, settings,
                              std::make_shared<SharedVocabulary>(), std::move(engine), std::move(ports)};
        return run_controller(context);
    }

    std::vector<std::string> history_texts() {
        std::vector<std::string> texts;
        auto entries = recent_history(100);
        // Iterates over recent_history's result in reverse order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) texts.push_back(it->text);
        return texts;
    }
};

// One key press followed by one release.
const std::vector<WorkerCommand> DICTATION = {command::KeyDown{}, command::KeyUp{}};

std::vector<Scenario> scenarios() {
    // From the traces: 2399 samples leaves only the release of the model, while 2400 is
    // transcribed. Text that is only a filler or only "New line." is transcribed but not pasted,
    // logged or saved. A chat app pastes the text without its final period. Cancelling after a
    // press stops the recording without transcribing. A switch during recording loads at once, and
    // the release uses the new model. A microphone failure status follows the ready text and is
    // sent again after a switch's ready text.
    return {
        {"normal_dictation", DICTATION, nullptr,
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world.",
                "history", "log 1.0s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {"Hello world."}},
        {"too_short_leaves_no_trace", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) { p.utterance_sizes = {2399}; },
         join({START, PRESS, RELEASE, {"release parakeet-v3"}}), {}},
        {"exactly_the_minimum_is_transcribed", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) { p.utterance_sizes = {2400}; },
         join({START, PRESS, RELEASE,
               {"transcribe 2400 samples with parakeet-v3", "paste Hello world.",
                "history", "log 0.2s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {"Hello world."}},
        {"silence", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts& p) {
             // At 16000 samples a second, 10080 samples appears as "0.6s".
             p.utterance_sizes = {10080};
             // An empty transcript is logged as "(silence)" and is neither pasted nor saved to
             // history.
             e.transcripts = {std::string()};
         },
         join({START, PRESS, RELEASE,
               {"transcribe 10080 samples with parakeet-v3", "log 0.6s audio -> (silence)", "release parakeet-v3"}}),
         {}},
        {"transcription_error", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
             // A transcription error is sent as an event, logged and given the error cue; nothing
             // is pasted.
             e.transcripts = {std::unexpected(std::string("transcription failed: inference error: boom"))};
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "event transcription failed: inference error: boom",
                "log transcription failed: inference error: boom", "cue error", "release parakeet-v3"}}),
         {}},
        {"only_a_filler_is_not_pasted", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) { e.transcripts = {std::string("Um.")}; },
         join({START, PRESS, RELEASE, {"transcribe 16000 samples with parakeet-v3", "release parakeet-v3"}}), {}},
        {"only_new_line_is_not_pasted", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) { e.transcripts = {std::string("New line.")}; },
         join({START, PRESS, RELEASE, {"transcribe 16000 samples with parakeet-v3", "release parakeet-v3"}}), {}},
        {"new_paragraph_keeps_its_line_feeds", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
             // "New paragraph." becomes two line feeds at the start of the pasted text.
             e.transcripts = {std::string("New paragraph. Next thought.")};
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste \n\nNext thought.",
                "history", "log 1.0s audio -> 100ms | \n\nNext thought.", "release parakeet-v3"}}),
         {"\n\nNext thought."}},
        {"control_characters_never_reach_the_paste", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
             // The escape characters, the NUL, the C1 character and DEL are removed, while the
             // printable text after each escape ("[2J", "[31m") stays. The NUL is added as a char
             // because a string literal would end there.
             e.transcripts = {std::string("\x1b[2J Hel") + '\0' + "lo \x1b[31mred\u009B.\x7F"};
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste [2J Hello [31mred.",
                "history", "log 1.0s audio -> 100ms | [2J Hello [31mred.", "release parakeet-v3"}}),
         {"[2J Hello [31mred."}},
        {"line_feeds_and_tabs_are_kept", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
             // With fillers left in, only the control-character cleanup changes the text.
             s.remove_fillers = false;
             // "\r\n" is pasted as "\n", and the tab is kept.
             e.transcripts = {std::string("a\tb\r\nc")};
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste a\tb\nc",
                "history", "log 1.0s audio -> 100ms | a\tb\nc", "release parakeet-v3"}}),
         {"a\tb\nc"}},
        {"only_control_characters_is_silence", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) { e.transcripts = {std::string("\x1b \x07")}; },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "log 1.0s audio -> (silence)", "release parakeet-v3"}}),
         {}},
        {"paste_failure_still_records_and_logs", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts& p) {
             // auto_send is on, yet the expected trace has no "enter", because the paste failed.
             s.auto_send = true;
             p.app_class = AppClass::Chat;
             // The failure goes out as an event, a log line and the error cue, yet the text is
             // still saved to history and logged.
             p.paste_results = {std::unexpected(std::string("XTest injected 0 of 4 events"))};
             // 412.7 ms per clock step appears as "413ms" in the log line; the history entry's
             // latency is checked separately.
             p.clock_step = std::chrono::microseconds(412700);
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world",
                "event paste failed: XTest injected 0 of 4 events", "log paste failed: XTest injected 0 of 4 events",
                "cue error", "history", "log 1.0s audio -> 413ms | Hello world", "release parakeet-v3"}}),
         {"Hello world"}},
        {"chat_with_auto_send_presses_enter", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts& p) {
             // In a chat app with auto_send on, "enter" follows a successful paste.
             s.auto_send = true;
             p.app_class = AppClass::Chat;
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world", "enter",
                "history", "log 1.0s audio -> 100ms | Hello world", "release parakeet-v3"}}),
         {"Hello world"}},
        {"terminal_gets_the_terminal_paste", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) { p.app_class = AppClass::CodeOrTerminal; },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste into a terminal Hello world", "history",
                "log 1.0s audio -> 100ms | Hello world", "release parakeet-v3"}}),
         {"Hello world"}},
        {"chat_without_auto_send", DICTATION,
         [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) { p.app_class = AppClass::Chat; },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world",
                "history", "log 1.0s audio -> 100ms | Hello world", "release parakeet-v3"}}),
         {"Hello world"}},
        {"polish_answer_replaces_text", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts& p) {
             // Polish sends the transcript and the model name, and the answer replaces the text
             // that is pasted and saved.
             s.polish = true;
             s.polish_model = "llama3";
             p.polish_result = "Hello, world.";
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "polish Hello world. with llama3", "paste Hello, world.",
                "history", "log 1.0s audio -> 100ms | Hello, world.", "release parakeet-v3"}}),
         {"Hello, world."}},
        {"polish_without_answer_keeps_text", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts&) {
             // polish_result is left unset, so the expected trace pastes the unpolished
             // transcript.
             s.polish = true;
             s.polish_model = "llama3";
         },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "polish Hello world. with llama3", "paste Hello world.",
                "history", "log 1.0s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {"Hello world."}},
        {"polish_with_empty_model_never_asks", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts&) { s.polish = true; },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world.",
                "history", "log 1.0s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {"Hello world."}},
        {"no_sound_flag_silences_every_cue", {command::KeyDown{}, command::KeyUp{}, command::SwitchModel{"nope"}},
         [](Settings&, WorkerOptions& o, FakeEngineHost& e, FakePorts&) {
             // With no_sound, even the error cue after a failed transcription is absent.
             o.no_sound = true;
             e.transcripts = {std::unexpected(std::string("transcription failed: x"))};
             // The failed switch reports an event and a status, then writes settings back to
             // parakeet-v3, the model still in use.
             e.failing_loads["nope"] = "unknown model: nope";
         },
         join({START,
               {"start recording", RECORDING},
               RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "event transcription failed: x",
                "log transcription failed: x", LOADING, "load nope", "event model switch failed: unknown model: nope",
                "status Model switch failed: unknown model: nope", "settings model=parakeet-v3", IDLE,
                "release parakeet-v3"}}),
         {}},
        {"sounds_setting_off", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts&) { s.sounds = false; },
         join({START,
               {"start recording", RECORDING},
               RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world.",
                "history", "log 1.0s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {"Hello world."}},
        {"history_off_still_logs", DICTATION,
         [](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts&) { s.save_history = false; },
         join({START, PRESS, RELEASE,
               {"transcribe 16000 samples with parakeet-v3", "paste Hello world.",
                "log 1.0s audio -> 100ms | Hello world.", "release parakeet-v3"}}),
         {}},
        {"escape_cancels", {command::KeyDown{}, command::Cancel{}}, nullptr,
         join({START, PRESS, {"cancel recording", IDLE, "release parakeet-v3"}}), {}},
        {"switch_model", {command::SwitchModel{"moonshine-base"}},
         [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) { e.progress_texts = {"Downloading Tellin (70 MB) ..."}; },
         {"load parakeet-v3", "log Downloading Tellin (70 MB) ...", "status Downloading Tellin (70 MB) ...", IDLE,
          "status Ready. Hold right \xE2\x8C\xA5 to dictate.", LOADING, "load moonshine-base",
          "log Downloading Tellin (70 MB) ...", "status Downloading Tellin (70 MB) ...", "status Tellin ready.", "settings model=moonshine-base",
          IDLE, "release moonshine-base"},
         {}},
        {"switch_with_model_dir_outside_catalogue", {command::SwitchModel{"my-model"}},
         [](Settings&, WorkerOptions& o, FakeEngineHost&, FakePorts&) { o.model_dir = "/m"; },
         {"load parakeet-v3 from /m", IDLE, "status Ready. Hold right \xE2\x8C\xA5 to dictate.", LOADING,
          "load my-model from /m", "status model ready.", "settings model=my-model", IDLE,
          "release my-model"},
         {}},
        {"switch_between_press_and_release", {command::KeyDown{}, command::SwitchModel{"moonshine-base"}, command::KeyUp{}},
         nullptr,
         join({START, PRESS,
               {LOADING, "load moonshine-base", "status Tellin ready.", "settings model=moonshine-base", IDLE},
               RELEASE,
               {"transcribe 16000 samples with moonshine-base", "paste Hello world.",
                "history", "log 1.0s audio -> 100ms | Hello world.", "release moonshine-base"}}),
         {"Hello world."}},
        {"failed_microphone_follows_the_ready_text_and_outlasts_a_switch",
         {command::MicrophoneFailed{"no default input device"}, command::SwitchModel{"moonshine-base"}}, nullptr,
         join({START,
               {"status Microphone unavailable: no default input device", LOADING, "load moonshine-base",
                "status Tellin ready.", "status Microphone unavailable: no default input device",
                "settings model=moonshine-base", IDLE,
                "release moonshine-base"}}),
         {}},
        {"key_option_names_the_ready_key", {},
         [](Settings&, WorkerOptions& o, FakeEngineHost&, FakePorts&) { o.key = "f13"; },
         {"load parakeet-v3", IDLE, "status Ready. Hold F13 to dictate.", "release parakeet-v3"}, {}},
    };
}

// Runs TraceAndHistory once for each Scenario.
class Worker : public ::testing::TestWithParam<Scenario> {};

TEST_P(Worker, TraceAndHistory) {
    WorkerRun run;
    // The run must succeed before its trace and history are worth comparing.
    ASSERT_TRUE(run.run(GetParam()).has_value());
    EXPECT_EQ(run.trace, GetParam().expected);
    EXPECT_EQ(run.history_texts(), GetParam().history_texts);
}

// gtest names each case after the scenario, so scenario names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(Scenarios, Worker, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// 17600 samples gives audio_secs 1.1, and a 412.7 ms step gives latency_ms 412, cut down rather
// than rounded.
TEST(Worker, HistoryEntryHasTimeAudioAndTruncatedLatency) {
    WorkerRun run;
    ASSERT_TRUE(run.run({"entry", DICTATION, [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) {
                             p.clock_step = std::chrono::microseconds(412700);
                             p.utterance_sizes = {17600};
                         }, {}, {}}).has_value());
    EXPECT_EQ(testing::read_text(run.dir.data() / "history.jsonl"),
              "{\"ts\":1700000000,\"app\":\"\",\"text\":\"Hello world.\",\"audio_secs\":1.1,"
              "\"latency_ms\":412}\n");
}

TEST(Worker, UnreadableHistoryIsMovedAsideWithAStatusSayingWhere) {
    WorkerRun run;
    // A history file that starts with the byte 0xFF, which is not valid UTF-8.
    testing::write_text(run.dir.data() / "history.jsonl", "\xFF\n");
    ASSERT_TRUE(run.run({"unreadable history", DICTATION, nullptr, {}, {}}).has_value());
    const std::string moved = "History could not be read; it was moved to " +
                              (run.dir.data() / "history.jsonl.unreadable").string() + " and a new history started.";
    // The moved-aside notice is logged and shown as a status at the first history write, after the
    // paste and before the new entry is saved.
    EXPECT_EQ(run.trace, join({START, PRESS, RELEASE,
                               {"transcribe 16000 samples with parakeet-v3", "paste Hello world.", "log " + moved,
                                "status " + moved, "history", "log 1.0s audio -> 100ms | Hello world.",
                                "release parakeet-v3"}}));
    // The moved file keeps the original bytes unchanged.
    EXPECT_EQ(testing::read_text(run.dir.data() / "history.jsonl.unreadable"), "\xFF\n");
    EXPECT_EQ(run.history_texts(), std::vector<std::string>{"Hello world."});
}

TEST(Worker, SettledModelKeepsAnUnreadableSettingsFileAsideWithAStatusSayingWhere) {
    WorkerRun run;
    // JSON without its closing brace.
    testing::write_text(run.dir.data() / "settings.json", "{\"model\": \"moonshine-base\"");
    // Tells SharedSettings that the settings file could not be read at start.
    run.unreadable_settings = true;
    ASSERT_TRUE(run.run({"unreadable settings", {command::SwitchModel{"moonshine-base"}}, nullptr, {}, {}}).has_value());
    const std::string moved = "Settings could not be read; they were moved to " +
                              path_text(run.dir.data() / "settings.json.unreadable") + " and the defaults are in use.";
    // The notice comes only when the switched model is settled, after its ready status and before
    // settings are written.
    EXPECT_EQ(run.trace, join({START,
                               {LOADING, "load moonshine-base", "status Tellin ready.", "log " + moved, "status " + moved,
                                "settings model=moonshine-base", IDLE, "release moonshine-base"}}));
    EXPECT_EQ(testing::read_text(run.dir.data() / "settings.json.unreadable"), "{\"model\": \"moonshine-base\"");
    // A new settings.json is written with the switched model.
    EXPECT_EQ(load_settings().model, "moonshine-base");
}

TEST(Worker, ClockBefore1970GivesTimeStampZero) {
    WorkerRun run;
    ASSERT_TRUE(run.run({"old clock", DICTATION, [](Settings&, WorkerOptions&, FakeEngineHost&, FakePorts& p) {
                             // A clock five seconds before 1970.
                             p.now = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
                         }, {}, {}}).has_value());
    auto entries = recent_history(1);
    ASSERT_EQ(entries.size(), 1u);
    // The time stamp is stored as zero.
    EXPECT_EQ(entries[0].ts, 0u);
}

TEST(Worker, FailedSwitchPutsBackTheModelInUse) {
    WorkerRun run;
    ASSERT_TRUE(run.run({"restore", {command::SwitchModel{"nope"}}, [&run](Settings&, WorkerOptions&, FakeEngineHost& e,
                                                                            FakePorts&) {
                             e.failing_loads["nope"] = "unknown model: nope";
                             // The page stores the new id once the first model is in use.
                             e.on_load = [&run, first = true]() mutable {
                                 // std::exchange returns the old flag and clears it, so the
                                 // settings are written only during the first load, the start's
                                 // parakeet-v3.
                                 if (!std::exchange(first, false)) return;
                                 run.settings->write([](Settings& s) {
                                     s.model = "nope";
                                     save_settings(s);
                                 });
                             };
                         }, {}, {}}).has_value());
    // After the failed switch, both the saved file and the shared settings are back to the model
    // in use.
    EXPECT_EQ(load_settings().model, "parakeet-v3");
    EXPECT_EQ(run.settings->snapshot().model, "parakeet-v3");
}

// Switches queued while a load runs, each id saved by the page as it was
// chosen: once they are all done, the setting and the page name the model in use.
struct QueuedSwitches {
    // chosen: ids switched to in order; failing_once: ids whose first load fails; in_use: the
    // model expected at the end.
    std::string name;
    std::vector<std::string> chosen;
    std::vector<std::string> failing_once;
    std::string in_use;
    friend void PrintTo(const QueuedSwitches& q, std::ostream* os) { *os << q.name; }
};

class WorkerQueuedSwitches : public ::testing::TestWithParam<QueuedSwitches> {};

TEST_P(WorkerQueuedSwitches, SettleOnTheModelInUse) {
    const QueuedSwitches& q = GetParam();
    WorkerRun run;
    std::vector<WorkerCommand> commands;
    for (const auto& id : q.chosen) commands.push_back(command::SwitchModel{id});
    ASSERT_TRUE(run.run({q.name, commands, [&](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
                             for (const auto& id : q.failing_once) e.failing_once[id] = "no network";
                             // During the first load the page saves the last chosen id, as if
                             // every switch were already chosen.
                             e.on_load = [&run, last = q.chosen.back(), first = true]() mutable {
                                 if (!std::exchange(first, false)) return;
                                 run.settings->write([&](Settings& s) {
                                     s.model = last;
                                     save_settings(s);
                                 });
                             };
                         }, {}, {}}).has_value());
    EXPECT_EQ(load_settings().model, q.in_use);
    EXPECT_EQ(run.settings->snapshot().model, q.in_use);
    Trace told;
    for (const auto& line : run.trace)
        if (line.starts_with("settings ")) told.push_back(line);
    // Exactly one "settings" line is sent, naming the model in use once the queued switches are
    // done.
    EXPECT_EQ(told, Trace{"settings model=" + q.in_use});
}

// For example, in both_fail neither switch loads, so the model stays at the starting parakeet-v3;
// in same_model_twice_first_fails the second try of parakeet-v2 loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerQueuedSwitches,
    ::testing::Values(
        QueuedSwitches{"same_model_twice_first_fails", {"parakeet-v2", "parakeet-v2"}, {"parakeet-v2"}, "parakeet-v2"},
        QueuedSwitches{"both_fail", {"parakeet-v2", "moonshine-base"}, {"parakeet-v2", "moonshine-base"},
                       "parakeet-v3"},
        QueuedSwitches{"first_loads_second_fails", {"parakeet-v2", "moonshine-base"}, {"moonshine-base"},
                       "parakeet-v2"},
        QueuedSwitches{"first_fails_second_loads", {"parakeet-v2", "moonshine-base"}, {"parakeet-v2"},
                       "moonshine-base"},
        QueuedSwitches{"back_to_the_first_model", {"parakeet-v2", "parakeet-v3"}, {}, "parakeet-v3"}),
    [](const auto& info) { return info.param.name; });

TEST(Worker, VocabularyIsSavedOnlyWhenLearning) {
    // vocabulary.json is written only when learn_vocabulary is on.
    for (bool learn : {false, true}) {
        WorkerRun run;
        ASSERT_TRUE(run.run({"learn", DICTATION, [learn](Settings& s, WorkerOptions&, FakeEngineHost&, FakePorts&) {
                                 s.learn_vocabulary = learn;
                             }, {}, {}}).has_value());
        EXPECT_EQ(fs::exists(run.dir.data() / "vocabulary.json"), learn);
    }
}

TEST(Worker, FailedFirstLoadIsAnError) {
    WorkerRun run;
    auto result = run.run({"first load", DICTATION, [](Settings&, WorkerOptions&, FakeEngineHost& e, FakePorts&) {
                               e.failing_loads["parakeet-v3"] = "failed to load parakeet-v3: no network";
                           }, {}, {}});
    // A failed first load ends the run with the engine's message as its error.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "failed to load parakeet-v3: no network");
    // Nothing after the failed load happens: no idle state and no status.
    EXPECT_EQ(run.trace, (Trace{"load parakeet-v3"}));
}

// Logs to the real standard error, as the program does.
class StderrPorts : public FakePorts {
public:
    using FakePorts::FakePorts;
    // Writing to the real stderr lets EXPECT_EXIT match the controller's message.
    void log(std::string line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

// Starts the controller through controller_thread_main with a first load that fails; the test
// expects this call to end the process.
void start_worker_whose_first_load_fails() {
    Trace trace;
    auto engine = std::make_unique<FakeEngineHost>(trace);
    engine->failing_loads["parakeet-v3"] = "model not found: /nowhere";
    auto [sender, receiver] = make_command_queue();
    controller_thread_main(WorkerContext{std::move(receiver), EventProxy(), WorkerOptions{},
                                         std::make_shared<SharedSettings>(Settings{}),
                                         std::make_shared<SharedVocabulary>(), std::move(engine),
                                         std::make_unique<StderrPorts>(trace)});
}

// EXPECT_EXIT runs the call in a child process and expects exit code one with the message on
// stderr.
TEST(WorkerDeathTest, FailedFirstLoadEndsTheProcessWithCodeOne) {
    EXPECT_EXIT(start_worker_whose_first_load_fails(), ::testing::ExitedWithCode(1),
                "controller failed: model not found: /nowhere");
}

}  // namespace
}  // namespace sorvantel
