/*
 * Tests handle_page_message, which parses a JSON message from the page and acts on its cmd. It can
 * change the shared settings and save them as settings.json in the temporary data folder, queue
 * worker commands, switch autostart, edit the vocabulary, clear history or open a bug-report link.
 * The fixture's PageHandler holds a proxy that collects posted UiEvents, the sending end of a
 * command queue whose receiving end the test keeps, and fake autostart and shell objects. Tests
 * check the settings snapshot, the file on disk, the posted events and the next queued command.
 */
#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "diagnostics/bug_report.hpp"
#include "doubles/fake_platform.hpp"
#include "history/history.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "support/temp_dir.hpp"
#include "ui/page_handler.hpp"

namespace sorvantel {
namespace {

using nlohmann::json;
using testing::FakeAutostart;
using testing::FakeShell;

class PageHandlerTest : public ::testing::Test {
protected:
    // The recorder starts at 48000 Hz, so the denoise notice stays quiet unless a test changes the
    // rate.
    PageHandlerTest()
        : queue(make_command_queue()),
          handler{EventProxy([this](UiEvent event) {
                      posted.push_back(std::move(event));
                      return true;
                  }),
                  queue.first, std::make_shared<SharedSettings>(Settings{}), std::make_shared<RecorderState>(),
                  std::make_shared<SharedVocabulary>(), autostart, shell} {
        handler.recorder->sample_rate = 48000;
        shell->executable = "/usr/bin/sorvantel";
        shell->os = "Debian 12";
    }

    void send(const json& message) { handle_page_message(handler, message.dump()); }
    Settings settings() const { return handler.shared_settings->snapshot(); }
    bool settings_file_written() const { return std::filesystem::exists(data.data() / "settings.json"); }
    // The settings file as saved, or nothing when none was written.
    std::optional<Settings> saved() const {
        if (!settings_file_written()) return std::nullopt;
        // value() throws when the saved file does not parse, which fails the test.
        return parse_settings(testing::read_text(data.data() / "settings.json")).value();
    }
    // The next command the worker would take; a marker sent after the
    // handler's commands stands for "none".
    WorkerCommand next_command() {
        (void)queue.first.send(command::Cancel{});
        return queue.second.receive().value();
    }

    // Declared first, so the temporary data folder is constructed before the handler and destroyed
    // after it.
    testing::TempDataDir data;
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::pair<CommandSender, CommandReceiver> queue;
    std::vector<UiEvent> posted;
    PageHandler handler;
};

struct SetCase {
    std::string name;
    json message;
    std::function<void(Settings&)> expected_change;  // applied to the defaults
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
};

class SetTest : public PageHandlerTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, StoresAndSaves) {
    Settings start;
    // Start from the opposite of every boolean default, so a fallback shows.
    start.learn_vocabulary = start.context_aware = start.sounds = start.remove_fillers = false;
    start.voice_commands = start.save_history = false;
    start.auto_send = start.polish = true;
    // Both numbers start at 500, a value no case expects, so any clamp or fallback shows.
    start.prebuffer_ms = 500;
    start.min_utterance_ms = 500;
    handler.shared_settings->write([&](Settings& s) { s = start; });

    send(GetParam().message);
    Settings expected = start;
    GetParam().expected_change(expected);
    EXPECT_EQ(settings(), expected);
    EXPECT_EQ(saved(), expected);
    // A number may be stored other than sent: the page is told what was stored.
    const std::string key = GetParam().message["key"];
    if (key == "prebuffer_ms" || key == "min_utterance_ms")
        EXPECT_EQ(posted, std::vector<UiEvent>{ui_event::StoredSettings{expected}});
    else
        EXPECT_TRUE(posted.empty());
}

json set(std::string key, json value) { return {{"cmd", "set"}, {"key", std::move(key)}, {"value", std::move(value)}}; }

// For sounds, learn_vocabulary and remove_fillers, anything other than a JSON boolean gives true,
// and for auto_send and polish it gives false. A key accepts any string, and other types keep the
// old value. Numbers in range are kept and out-of-range ones clamp to the nearest bound: prebuffer
// 5000 becomes 1000 and 20 becomes 100. A fraction, a negative value or a string gives the
// default, 300 for prebuffer and 150 for min_utterance.
INSTANTIATE_TEST_SUITE_P(
    Rules, SetTest,
    ::testing::Values(
        SetCase{"bool_true", set("sounds", true), [](Settings& s) { s.sounds = true; }},
        SetCase{"bool_string_gives_default_true", set("sounds", "yes"), [](Settings& s) { s.sounds = true; }},
        SetCase{"bool_missing_value_gives_default",
                {{"cmd", "set"}, {"key", "learn_vocabulary"}}, [](Settings& s) { s.learn_vocabulary = true; }},
        SetCase{"context_aware", set("context_aware", true), [](Settings& s) { s.context_aware = true; }},
        SetCase{"remove_fillers_number", set("remove_fillers", 0), [](Settings& s) { s.remove_fillers = true; }},
        SetCase{"voice_commands", set("voice_commands", true), [](Settings& s) { s.voice_commands = true; }},
        SetCase{"save_history", set("save_history", true), [](Settings& s) { s.save_history = true; }},
        SetCase{"auto_send_false", set("auto_send", false), [](Settings& s) { s.auto_send = false; }},
        SetCase{"auto_send_string_gives_false", set("auto_send", "true"), [](Settings& s) { s.auto_send = false; }},
        SetCase{"polish_null_gives_false", set("polish", nullptr), [](Settings& s) { s.polish = false; }},
        SetCase{"key_string_unchecked", set("key", "caps_lock"), [](Settings& s) { s.key = "caps_lock"; }},
        SetCase{"key_number_unchanged_but_saved", set("key", 5), [](Settings&) {}},
        SetCase{"polish_model", set("polish_model", "it's \"q\" \\ </x>"),
                [](Settings& s) { s.polish_model = "it's \"q\" \\ </x>"; }},
        SetCase{"polish_model_array_unchanged", set("polish_model", json::array()), [](Settings&) {}},
        SetCase{"prebuffer_in_range", set("prebuffer_ms", 250), [](Settings& s) { s.prebuffer_ms = 250; }},
        SetCase{"prebuffer_above", set("prebuffer_ms", 5000), [](Settings& s) { s.prebuffer_ms = 1000; }},
        SetCase{"prebuffer_below", set("prebuffer_ms", 20), [](Settings& s) { s.prebuffer_ms = 100; }},
        SetCase{"prebuffer_empty_field_zero", set("prebuffer_ms", 0), [](Settings& s) { s.prebuffer_ms = 100; }},
        SetCase{"prebuffer_fraction", set("prebuffer_ms", 250.5), [](Settings& s) { s.prebuffer_ms = 300; }},
        SetCase{"prebuffer_negative", set("prebuffer_ms", -1), [](Settings& s) { s.prebuffer_ms = 300; }},
        SetCase{"prebuffer_string", set("prebuffer_ms", "400"), [](Settings& s) { s.prebuffer_ms = 300; }},
        SetCase{"min_utterance_below", set("min_utterance_ms", 10), [](Settings& s) { s.min_utterance_ms = 50; }},
        SetCase{"min_utterance_above", set("min_utterance_ms", 1001), [](Settings& s) { s.min_utterance_ms = 1000; }},
        SetCase{"min_utterance_bool", set("min_utterance_ms", true), [](Settings& s) { s.min_utterance_ms = 150; }}),
    [](const auto& info) { return info.param.name; });

// Values that do not parse as an unsigned 64-bit integer take the default 300: a value one past
// the largest, exponent form, and a .0 fraction. The largest 64-bit value is still an integer and
// clamps to 1000.
TEST_F(PageHandlerTest, NumbersOutsideTheIntegerRangeOrWithExponentsTakeTheDefault) {
    for (std::string_view raw : {"18446744073709551616", "1e3", "250.0"}) {
        handle_page_message(handler, R"({"cmd":"set","key":"prebuffer_ms","value":)" + std::string(raw) + "}");
        EXPECT_EQ(settings().prebuffer_ms, 300u) << raw;
    }
    handle_page_message(handler, R"({"cmd":"set","key":"prebuffer_ms","value":18446744073709551615})");
    EXPECT_EQ(settings().prebuffer_ms, 1000u);
}

// None of these is a recognised command with valid arguments. Among them are unsupported keys,
// wrong types, wrong case, a trailing space in cmd, messages that are not objects, broken JSON,
// invalid UTF-8 and an empty string. Each must leave the settings, the file, the events and the
// queue untouched.
TEST_F(PageHandlerTest, IgnoredMessagesChangeAndWriteNothing) {
    for (const std::string message : {
             R"({"cmd":"set","key":"model","value":"parakeet-v2"})",
             R"({"cmd":"set","key":"unknown","value":true})",
             R"({"cmd":"set","value":true})",
             R"({"cmd":"set","key":7,"value":true})",
             R"({"cmd":"model"})",
             R"({"cmd":"model","id":3})",
             R"({"cmd":"privacy","pane":"microphone"})",
             R"({"cmd":"SET","key":"sounds","value":false})",
             R"({"cmd":"get_dictionary ","key":"sounds"})",
             R"({"cmd":1})",
             R"({"key":"sounds","value":false})",
             R"(["set","sounds",false])",
             R"("set")",
             "not json",
             R"({"cmd":"set","key":"sounds","value":false)",
             "{\"cmd\":\"set\",\"key\":\"polish_model\",\"value\":\"\xFF\"}",
             "",
         }) {
        handle_page_message(handler, message);
        EXPECT_FALSE(settings_file_written()) << message;
    }
    EXPECT_EQ(settings(), Settings{});
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(next_command(), WorkerCommand{command::Cancel{}});
}

TEST_F(PageHandlerTest, ModelIsSavedThenTheWorkerSwitches) {
    // The id is stored and saved without a check against the catalogue.
    send({{"cmd", "model"}, {"id", "parakeet-v2"}});
    EXPECT_EQ(settings().model, "parakeet-v2");
    EXPECT_EQ(saved()->model, "parakeet-v2");
    EXPECT_EQ(next_command(), WorkerCommand{command::SwitchModel{"parakeet-v2"}});
}

TEST_F(PageHandlerTest, ModelIsSavedEvenWhenTheWorkerIsGone) {
    // With the receiving end destroyed, nothing takes the command, yet the save must still happen.
    auto gone = make_command_queue();
    handler.commands = gone.first;
    { auto worker_end = std::move(gone.second); }
    send({{"cmd", "model"}, {"id", "not-in-catalogue"}});
    EXPECT_EQ(saved()->model, "not-in-catalogue");
}

// Either command may be the first to save over a file that could not be read.
TEST_F(PageHandlerTest, FirstSaveKeepsAnUnreadableFileAsideAndSaysWhereOnce) {
    const json changes[][2] = {
        {set("sounds", false), {{"cmd", "model"}, {"id", "parakeet-v2"}}},
        {{{"cmd", "model"}, {"id", "parakeet-v2"}}, set("sounds", false)},
    };
    for (const auto& [first, second] : changes) {
        const std::filesystem::path kept = data.data() / "settings.json.unreadable";
        std::filesystem::remove(kept);
        // The trailing comma makes this file invalid JSON.
        testing::write_text(data.data() / "settings.json", "{\"sounds\": false,}");
        handler.shared_settings = std::make_shared<SharedSettings>(Settings{}, true);
        posted.clear();

        // Two saves but only one status: the file is moved aside on the first save, and the notice
        // is not repeated on the second.
        send(first);
        send(second);
        EXPECT_EQ(posted, (std::vector<UiEvent>{ui_event::Status{"Settings could not be read; they were moved to " +
                                                                 path_text(kept) + " and the defaults are in use."}}));
        // The moved copy keeps the original bytes, while the new file holds both changes.
        EXPECT_EQ(testing::read_text(kept), "{\"sounds\": false,}");
        EXPECT_FALSE(saved()->sounds);
        EXPECT_EQ(saved()->model, "parakeet-v2");
    }
}

TEST_F(PageHandlerTest, DenoiseReachesTheRecorderAndWarnsOffFortyEightKilohertz) {
    struct Case {
        std::uint32_t rate;
        json value;
        bool stored;
        bool notice;
    };
    // The notice is posted whenever denoise is switched on at a rate other than 48000, an unknown
    // rate of 0 included. Switching off, or sending a value that isn't a boolean, stores false and
    // posts nothing. The recorder flag starts opposite the expected value, so its update shows.
    for (const Case& c : {Case{44100, true, true, true}, Case{48000, true, true, false}, Case{0, true, true, true},
                          Case{44100, false, false, false}, Case{44100, "on", false, false}}) {
        posted.clear();
        handler.recorder->sample_rate = c.rate;
        handler.recorder->denoise = !c.stored;
        send(set("denoise", c.value));
        EXPECT_EQ(settings().denoise, c.stored) << c.rate << c.value;
        EXPECT_EQ(saved()->denoise, c.stored);
        EXPECT_EQ(handler.recorder->denoise.load(), c.stored);
        const std::vector<UiEvent> notice{ui_event::Status{std::string(DENOISE_NEEDS_48K)}};
        EXPECT_EQ(posted, c.notice ? notice : std::vector<UiEvent>{}) << c.rate << c.value;
    }
}

TEST_F(PageHandlerTest, OpenAtLoginSwitchesTheAutostartEntryAndSavesSettingsUnchanged) {
    // The autostart setting is not stored in the settings: the file is still written, but it
    // equals the defaults.
    send(set("open_at_login", true));
    EXPECT_TRUE(autostart->registered);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(saved(), Settings{});
    send(set("open_at_login", "yes"));  // any other value counts as off
    EXPECT_FALSE(autostart->registered);

    // A failed registration posts a status and leaves the saved settings unchanged.
    autostart->register_error = "denied";
    send(set("open_at_login", true));
    EXPECT_EQ(posted, std::vector<UiEvent>{ui_event::Status{std::string(OPEN_AT_LOGIN_FAILED)}});
    EXPECT_EQ(saved(), Settings{});
}

TEST_F(PageHandlerTest, DictionaryCommandsChangeTheVocabularyAndAlwaysRefresh) {
    // The from text is stored lowercased. A message missing to, or with a from that isn't a
    // string, adds nothing, yet each of the five messages posts a Dictionary refresh.
    send({{"cmd", "dict_add"}, {"from", "Cube Netties"}, {"to", "Kubernetes"}});
    send({{"cmd", "dict_add"}, {"from", "only from"}});
    send({{"cmd", "dict_add"}, {"from", 1}, {"to", "x"}});
    {
        std::lock_guard lock(handler.vocabulary->mutex);
        EXPECT_EQ(dictionary_pairs(handler.vocabulary->value),
                  (std::vector<std::pair<std::string, std::string>>{{"cube netties", "Kubernetes"}}));
    }
    EXPECT_EQ(dictionary_pairs(load_vocabulary()).size(), 1u);
    send({{"cmd", "dict_remove"}, {"from", "cube netties"}});
    // A remove without from changes nothing but still refreshes.
    send({{"cmd", "dict_remove"}});
    {
        std::lock_guard lock(handler.vocabulary->mutex);
        EXPECT_TRUE(handler.vocabulary->value.custom.empty());
    }
    EXPECT_EQ(posted, std::vector<UiEvent>(5, ui_event::Dictionary{}));
}

TEST_F(PageHandlerTest, RefreshRequestsPostTheirEvents) {
    // Each request only posts its refresh event.
    send({{"cmd", "get_dictionary"}});
    send({{"cmd", "get_history"}});
    send({{"cmd", "get_models"}});
    EXPECT_EQ(posted, (std::vector<UiEvent>{ui_event::Dictionary{}, ui_event::History{}, ui_event::LlmModels{}}));
}

TEST_F(PageHandlerTest, ClearHistoryDeletesTheFileThenRefreshes) {
    append_history(Entry{.ts = 1, .app = "", .text = "hello there", .audio_secs = 1.0f, .latency_ms = 10});
    ASSERT_EQ(recent_history(20).size(), 1u);
    send({{"cmd", "clear_history"}});
    // recent_history reads the stored file, so an empty result shows the command cleared it.
    EXPECT_TRUE(recent_history(20).empty());
    EXPECT_EQ(posted, std::vector<UiEvent>{ui_event::History{}});
}

TEST_F(PageHandlerTest, BugReportOpensTheMailLinkWithTheTrimmedText) {
    // Surrounding whitespace is trimmed, and a missing or non-string text counts as empty; opening
    // the link writes no settings.
    send({{"cmd", "bug_report"}, {"text", " \n it broke\t "}});
    send({{"cmd", "bug_report"}});
    send({{"cmd", "bug_report"}, {"text", 42}});
    ASSERT_EQ(shell->opened.size(), 3u);
    EXPECT_EQ(shell->opened[0], bug_report_url("it broke", Settings{}, *shell));
    EXPECT_EQ(shell->opened[1], bug_report_url("", Settings{}, *shell));
    EXPECT_EQ(shell->opened[2], shell->opened[1]);
    EXPECT_FALSE(settings_file_written());
}

}  // namespace
}  // namespace sorvantel
