/*
 * Tests handle_event, which takes a loop event and a UiContext and turns each event into tray
 * changes, window changes and script calls on the page. The UiContext here holds fake web view,
 * window and status item, a tray-icon factory and page data sources. The fakes all write into one
 * shared UiRecord, so each test reads what happened from it. Events are fed either directly or
 * wrapped as Posted, the form the loop's proxy delivers.
 */
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_context.hpp"
#include "ui_doubles.hpp"

namespace sorvantel {
namespace {

using testing::FakeSources;
using testing::UiRecord;

// The tray-icon factory keeps the tooltip and image size it was asked for, so the start test can
// check them.
class HandleEventTest : public ::testing::Test {
protected:
    HandleEventTest() {
        context.web_view = std::make_unique<testing::FakeWebView>(record);
        context.window = std::make_unique<testing::FakeWindow>(record);
        context.status_item = std::make_shared<testing::FakeMenuItem>(record, "status");
        context.sources = sources;
        context.create_tray_icon = [this](platform::TrayIconOptions options)
            -> std::expected<std::unique_ptr<platform::TrayIcon>, std::string> {
            record->icon_created = true;
            icon_tooltip = options.tooltip;
            icon_size = {options.image.width(), options.image.height()};
            return std::make_unique<testing::FakeTrayIcon>(record);
        };
    }

    // Presetting an exit of 99 means a handler that leaves the control flow alone shows up as an
    // exit; a nullopt exit code afterwards proves handle_event cleared it.
    platform::ControlFlow handle(platform::LoopEvent event) {
        platform::ControlFlow control;
        control.exit(99);  // handle_event must reset it
        handle_event(context, std::move(event), control);
        return control;
    }
    // UiEvents reach the handler wrapped in Posted, as they would through the loop.
    platform::ControlFlow handle(UiEvent event) { return handle(platform::loop_event::Posted{std::move(event)}); }

    // Shared so the fakes in the context and the test read and write the same record.
    std::shared_ptr<UiRecord> record = std::make_shared<UiRecord>();
    std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
    UiContext context;
    std::string icon_tooltip;
    std::pair<std::uint32_t, std::uint32_t> icon_size;
};

struct StateCase {
    std::string name;
    std::string marker;
    std::string tooltip;
    std::string script;
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

class StateEventTest : public HandleEventTest, public ::testing::WithParamInterface<StateCase> {};

// Started comes first because the tray tooltip can only change once the icon exists; the page
// script is sent either way.
TEST_P(StateEventTest, SetsTooltipAndPageState) {
    const StateCase& c = GetParam();
    handle(platform::loop_event::Started{});
    const auto control = handle(UiEvent{ui_event::State{c.marker}});
    EXPECT_EQ(control.exit_code(), std::nullopt);
    EXPECT_EQ(record->tooltips, std::vector<std::string>{c.tooltip});
    EXPECT_EQ(record->scripts, std::vector<std::string>{c.script});
}

// Only the exact markers are recognised: any other text, the empty string and the idle marker with
// a trailing space all count as loading.
INSTANTIATE_TEST_SUITE_P(Markers, StateEventTest,
                         ::testing::Values(
                             StateCase{"recording", std::string(MARKER_RECORDING), "Sorvantel (recording)",
                                       "setState('recording')"},
                             StateCase{"idle", std::string(MARKER_IDLE), "Sorvantel", "setState('idle')"},
                             StateCase{"loading", std::string(MARKER_LOADING), "Sorvantel (loading)",
                                       "setState('loading')"},
                             StateCase{"other_text", "busy", "Sorvantel (loading)", "setState('loading')"},
                             StateCase{"empty", "", "Sorvantel (loading)", "setState('loading')"},
                             StateCase{"idle_with_space", std::string(MARKER_IDLE) + " ", "Sorvantel (loading)",
                                       "setState('loading')"}),
                         [](const auto& info) { return info.param.name; });

// Without Started there is no tray icon, so only the script is recorded.
TEST_F(HandleEventTest, StateBeforeStartReachesOnlyThePage) {
    handle(UiEvent{ui_event::State{std::string(MARKER_RECORDING)}});
    EXPECT_TRUE(record->tooltips.empty());
    EXPECT_EQ(record->scripts, std::vector<std::string>{"setState('recording')"});
}

// The icon is made from a 1024 by 1024 image with the plain name as tooltip, and the window is
// shown with one focus request.
TEST_F(HandleEventTest, StartCreatesTheTrayIconAndBringsTheWindowToTheFront) {
    const auto control = handle(platform::loop_event::Started{});
    EXPECT_EQ(control.exit_code(), std::nullopt);
    EXPECT_TRUE(record->icon_created);
    EXPECT_NE(context.tray_icon, nullptr);
    EXPECT_EQ(icon_tooltip, "Sorvantel");
    EXPECT_EQ(icon_size, (std::pair<std::uint32_t, std::uint32_t>{1024, 1024}));
    EXPECT_EQ(record->focus_requests, 1);
    EXPECT_TRUE(record->visible);
}

struct StatusCase {
    std::string name;
    std::string text;
    std::string script;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class StatusEventTest : public HandleEventTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusEventTest, TrayShowsTextUnchangedAndPageGetsItEscaped) {
    const StatusCase& c = GetParam();
    handle(UiEvent{ui_event::Status{c.text}});
    EXPECT_EQ(record->status_texts, std::vector<std::string>{c.text});
    EXPECT_EQ(record->scripts, std::vector<std::string>{c.script});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatusEventTest,
    ::testing::Values(
        StatusCase{"plain", "Corvel ready.", "setStatus && setStatus('Corvel ready.')"},
        StatusCase{"apostrophe_and_backslash", R"(can't open C:\mic)", R"(setStatus && setStatus('can\'t open C:\\mic'))"},
        StatusCase{"backslash_before_apostrophe", R"(a\'b)", R"(setStatus && setStatus('a\\\'b'))"},
        StatusCase{"line_breaks", "one\ntwo\r\nthree", R"(setStatus && setStatus('one\ntwo\r\nthree'))"},
        StatusCase{"line_separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"(setStatus && setStatus('a\u2028b\u2029'))"},
        StatusCase{"markup", "<img src=x onerror=alert(1)>", "setStatus && setStatus('<img src=x onerror=alert(1)>')"}),
    [](const auto& info) { return info.param.name; });

// Error texts in a status may carry bytes of a model file or a server.
TEST_F(HandleEventTest, StatusBytesThatAreNotUtf8ReachTrayAndPageAsReplacementCharacters) {
    handle(UiEvent{ui_event::Status{"failed to load x: bad \xFF\xC3 byte"}});
    EXPECT_EQ(record->status_texts, std::vector<std::string>{"failed to load x: bad \uFFFD\uFFFD byte"});
    EXPECT_EQ(record->scripts,
              std::vector<std::string>{"setStatus && setStatus('failed to load x: bad \uFFFD\uFFFD byte')"});
}

// Keys are compared as bytes, so "a" comes before "ab", and the key whose first byte lies above
// the ASCII range sorts last.
TEST_F(HandleEventTest, DictionaryIsSortedByteWise) {
    sources->pairs = {{"b", "B"}, {"\xC3\xA4", "Ä"}, {"a", "A"}, {"ab", "AB"}};
    handle(UiEvent{ui_event::Dictionary{}});
    EXPECT_EQ(record->scripts, std::vector<std::string>{
                                   R"(window.setDictionary && setDictionary([["a","A"],["ab","AB"],["b","B"],["ä","Ä"]]))"});
}

// An empty source still produces a call, with an empty array.
TEST_F(HandleEventTest, EmptyDictionary) {
    handle(UiEvent{ui_event::Dictionary{}});
    EXPECT_EQ(record->scripts, std::vector<std::string>{"window.setDictionary && setDictionary([])"});
}

// The handler asks the sources for 20 recent entries; both objects are dumped compact with keys
// sorted, and the text inside an entry is passed through unchanged.
TEST_F(HandleEventTest, HistoryCarriesRecentEntriesAndStatsWithSortedKeys) {
    sources->recent = nlohmann::json::array(
        {{{"ts", 20}, {"text", "it's </script>"}, {"app", ""}, {"latency_ms", 412}, {"audio_secs", 2.5}}});
    sources->stats = {{"words_per_minute", 120}, {"dictations", 1}, {"words", 3}, {"avg_latency_ms", 412}};
    handle(UiEvent{ui_event::History{}});
    EXPECT_EQ(sources->asked_count, 20u);
    EXPECT_EQ(record->scripts,
              std::vector<std::string>{
                  R"(window.setHistory && setHistory({"recent":[{"app":"","audio_secs":2.5,"latency_ms":412,"text":"it's </script>","ts":20}],"stats":{"avg_latency_ms":412,"dictations":1,"words":3,"words_per_minute":120}}))"});
}

// The script is parsed back as JSON instead of being compared as text. The invalid byte in a
// stored string becomes U+FFFD, and the settings object is expected to hold exactly 14 keys.
TEST_F(HandleEventTest, StoredSettingsReachThePageWithTheModelList) {
    sources->speech = nlohmann::json::array({{{"id", "parakeet-v2"}, {"downloaded", false}}});
    Settings stored;
    stored.model = "parakeet-v2";
    stored.prebuffer_ms = 1000;
    stored.polish_model = "it's \xFF";  // invalid UTF-8 is replaced, not an error
    handle(UiEvent{ui_event::StoredSettings{stored}});
    ASSERT_EQ(record->scripts.size(), 1u);
    const std::string& script = record->scripts[0];
    const std::string call = "window.setSettings && setSettings(";
    ASSERT_TRUE(script.starts_with(call) && script.ends_with(")")) << script;
    const auto data = nlohmann::json::parse(script.substr(call.size(), script.size() - call.size() - 1));
    EXPECT_EQ(data["models"], sources->speech);
    EXPECT_EQ(data["settings"]["model"], "parakeet-v2");
    EXPECT_EQ(data["settings"]["prebuffer_ms"], 1000);
    EXPECT_EQ(data["settings"]["polish_model"], "it's \uFFFD");
    EXPECT_EQ(data["settings"].size(), 14u);
}

// Models are read from the sources on each event, so the first call, made before any are set,
// gives an empty list.
TEST_F(HandleEventTest, LlmModels) {
    handle(UiEvent{ui_event::LlmModels{}});
    sources->models = {"llama3.2:1b", "qwen"};
    handle(UiEvent{ui_event::LlmModels{}});
    EXPECT_EQ(record->scripts, (std::vector<std::string>{"window.setModels && setModels([])",
                                                         R"(window.setModels && setModels(["llama3.2:1b","qwen"]))"}));
}

// Closing only hides the window; the context keeps it, so ShowWindow can show it again with one
// focus request.
TEST_F(HandleEventTest, CloseHidesAndShowWindowBringsBack) {
    handle(platform::loop_event::CloseRequested{});
    EXPECT_FALSE(record->visible);
    EXPECT_NE(context.window, nullptr);
    handle(UiEvent{ui_event::ShowWindow{}});
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->focus_requests, 1);
}

// No focus request is made for a window that is already in the foreground.
TEST_F(HandleEventTest, ShowWindowAlreadyInFrontMakesNoFocusRequest) {
    record->foreground = true;
    handle(UiEvent{ui_event::ShowWindow{}});
    EXPECT_EQ(record->focus_requests, 0);
}

// Nor is one made for a minimised window, which is shown but left minimised.
TEST_F(HandleEventTest, ShowWindowLeavesAMinimisedWindowMinimised) {
    record->minimised = true;
    handle(UiEvent{ui_event::ShowWindow{}});
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->focus_requests, 0);
}

// Quit sets exit code 0 and sends nothing to the page.
TEST_F(HandleEventTest, QuitLeavesTheLoopWithCodeZero) {
    EXPECT_EQ(handle(UiEvent{ui_event::Quit{}}).exit_code(), 0);
    EXPECT_TRUE(record->scripts.empty());
}

// What the loop's proxy carries for the user interface is a UiEvent; whatever
// else the loop hands over is none of the handler's business.
TEST_F(HandleEventTest, TakesInTheUiEventsPostedThroughTheLoopsProxyAndNothingElse) {
    // The proxy hands the loop a std::any that holds a UiEvent, and only that is acted on. A bare
    // ui_event::Quit that was not converted to UiEvent is ignored like a string and leaves the
    // loop running.
    std::vector<std::any> carried;
    const EventProxy proxy = ui_event_proxy(platform::Proxy([&](std::any event) {
        carried.push_back(std::move(event));
        return true;
    }));
    proxy.post(ui_event::Quit{});
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(handle(platform::loop_event::Posted{carried[0]}).exit_code(), 0);
    EXPECT_EQ(handle(platform::loop_event::Posted{ui_event::Quit{}}).exit_code(), std::nullopt);
    EXPECT_EQ(handle(platform::loop_event::Posted{std::string("other")}).exit_code(), std::nullopt);
}

// The handler is given "3" as the quit id and "2" as the show id; unknown ids, the empty one
// included, post nothing.
TEST(ForwardMenuEvent, QuitAndOpenBecomeEventsOthersNothing) {
    std::vector<UiEvent> posted;
    const MenuHandler handler{EventProxy([&](UiEvent e) {
                                  posted.push_back(std::move(e));
                                  return true;
                              }),
                              "3", "2"};
    forward_menu_event(handler, "3");
    forward_menu_event(handler, "2");
    forward_menu_event(handler, "1");
    forward_menu_event(handler, "");
    EXPECT_EQ(posted, (std::vector<UiEvent>{ui_event::Quit{}, ui_event::ShowWindow{}}));
}

}  // namespace
}  // namespace sorvantel
