/*
 * Runs the GTK backend for real: event order in the loop, the web view's message bridge, the
 * settings window driven through handle_event, and the tray menu and icon in their different
 * hosts. Tests that must wait inside the loop post Status events whose text starts with "test:" to
 * themselves through Later, and test_step sets those apart from ordinary events in the loop
 * callback. A "test:give up" step posted at a deadline ends a run with exit code 1, so a hang
 * becomes a failure. Tray tests point XDG_RUNTIME_DIR at a temporary folder to find the icon's
 * private folder, run tray_holder copies as separate processes to check crash cleanup, and start
 * trayer as an older notification area.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gtk_probe.hpp"
#include "platform/linux/gtk/gtk_event_loop.hpp"
#include "support/background_program.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "ui/page_document.hpp"
#include "ui/page_fill.hpp"
#include "ui/module_page_sources.hpp"
#include "ui/page_handler.hpp"
#include "ui/tray_icon_image.hpp"
#include "ui/tray_menu.hpp"
#include "ui/ui_context.hpp"
#include "ui/ui_doubles.hpp"

namespace sorvantel {
namespace {

using namespace std::chrono_literals;
using platform::ControlFlow;
using platform::LoopEvent;
using platform::loop_event::Posted;

// A run callback that sees this step exits with 1, marking a timeout.
constexpr std::string_view GIVE_UP = "test:give up";

// Posts events later from threads of their own; the loop's end makes any
// post that is still due fail quietly.
class Later {
public:
    explicit Later(EventProxy proxy) : proxy_(std::move(proxy)) {}
    void post(std::chrono::milliseconds delay, UiEvent event) {
        // Each post gets its own thread holding a copy of the proxy, so one post never delays
        // another.
        threads_.emplace_back([proxy = proxy_, delay, event = std::move(event)](std::stop_token stop) {
            const auto until = std::chrono::steady_clock::now() + delay;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
            // Checks stop once more, so a stop that arrives during the final sleep posts nothing.
            if (!stop.stop_requested()) proxy.post(event);
        });
    }

private:
    EventProxy proxy_;
    // When Later is destroyed, each jthread is asked to stop and joined; the 10 ms sleeps keep
    // that short, and posts still due never happen.
    std::vector<std::jthread> threads_;
};

std::unique_ptr<platform::EventLoop> make_loop() {
    auto loop = platform::gtk::GtkEventLoop::create();
    // Records the failure but does not abort; callers check for nullptr with ASSERT_NE.
    if (!loop) ADD_FAILURE() << loop.error();
    return loop ? std::move(*loop) : nullptr;
}

// The program's tray icon and its menu on `loop`, as tray mode makes them;
// nothing when one of them could not be made.
struct ShownTray {
    std::shared_ptr<platform::TrayMenu> menu;
    std::unique_ptr<platform::TrayIcon> icon;
};

std::optional<ShownTray> show_tray(platform::EventLoop& loop) {
    auto menu = loop.create_tray_menu();
    // The comma operator records the failure message and then returns nullopt.
    if (!menu) return ADD_FAILURE() << menu.error(), std::nullopt;
    // The items are put into the menu; the returned handles are not kept.
    if (auto items = build_tray_menu(**menu); !items) return ADD_FAILURE() << items.error(), std::nullopt;
    auto image = tray_icon_image();
    if (!image) return ADD_FAILURE() << image.error(), std::nullopt;
    // The icon is given the shared menu, and ShownTray keeps both alive for as long as the caller
    // holds it.
    auto icon = loop.create_tray_icon({.tooltip = "Sorvantel", .image = std::move(*image), .menu = *menu});
    if (!icon) return ADD_FAILURE() << icon.error(), std::nullopt;
    return ShownTray{std::move(*menu), std::move(*icon)};
}

const std::string* test_step(const LoopEvent& event) {
    const auto* ui = platform::posted_event<UiEvent>(event);
    const auto* status = ui ? std::get_if<ui_event::Status>(ui) : nullptr;
    // Null for any event that is not a "test:" Status, so those events can be passed on unchanged.
    return status && status->text.starts_with("test:") ? &status->text : nullptr;
}

// Runs `loop`, looking every 50 ms, between its events, until `look` holds
// (0) or 20 s have gone by (1).
int run_looking(platform::EventLoop& loop, const std::function<bool()>& look) {
    // Later lives until the function returns, so the give-up and look threads are stopped only
    // after run has ended.
    Later later(ui_event_proxy(loop.proxy()));
    later.post(20s, ui_event::Status{std::string(GIVE_UP)});
    later.post(50ms, ui_event::Status{"test:look"});
    // Each look posts the next, so at most one look step is pending; the run ends with 0 when look
    // holds and with 1 at the deadline.
    return loop.run([&](LoopEvent event, ControlFlow& control) {
        const std::string* step = test_step(event);
        if (step == nullptr) return;
        if (*step == GIVE_UP) return control.exit(1);
        if (look()) return control.exit(0);
        later.post(50ms, ui_event::Status{"test:look"});
    });
}

TEST(GtkEventLoop, DeliversEventsInPostingOrderAlsoThosePostedBeforeItRuns) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    EventProxy proxy = ui_event_proxy(loop->proxy());
    constexpr int EARLY = 5, LATE = 300;
    // These five are posted before run starts, yet they must be delivered after Started and before
    // the later posts.
    for (int i = 0; i < EARLY; ++i) proxy.post(ui_event::Status{std::to_string(i)});

    std::vector<std::string> seen;
    std::jthread poster;
    const int code = loop->run([&](LoopEvent event, ControlFlow& control) {
        if (std::holds_alternative<platform::loop_event::Started>(event)) {
            seen.push_back("started");
            // A second thread posts the next 300 events while the loop runs; the outer jthread
            // joins it when the test ends.
            poster = std::jthread([proxy] {
                for (int i = EARLY; i < EARLY + LATE; ++i) proxy.post(ui_event::Status{std::to_string(i)});
                // Quit goes last, so every Status is seen before the loop exits.
                proxy.post(ui_event::Quit{});
            });
        } else if (const auto* ui = platform::posted_event<UiEvent>(event)) {
            if (const auto* status = std::get_if<ui_event::Status>(ui)) seen.push_back(status->text);
            // Code 7 shows that the exit came from this branch.
            if (std::holds_alternative<ui_event::Quit>(*ui)) control.exit(7);
        }
    });
    EXPECT_EQ(code, 7);
    std::vector<std::string> expected{"started"};
    for (int i = 0; i < EARLY + LATE; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(seen, expected);
}

TEST(GtkWebView, BridgesTextMessagesRunsEarlyScriptsAfterLoadAndStaysOnItsPage) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    auto window = loop->create_window({.title = "bridge test", .width = 300, .height = 200, .resizable = false});
    ASSERT_TRUE(window.has_value()) << window.error();
    // Of the page's messages, only text reaches the callback: the number and the object sent
    // through messageHandlers are dropped. The popup and the navigation must leave the page in
    // place, so the one-second timer still reports the title "ours".
    const std::string page = R"(<!DOCTYPE html><title>ours</title><script>
        window.ipc.postMessage('loaded');
        window.ipc.postMessage(42);
        window.webkit.messageHandlers.ipc.postMessage({text: 'object'});
        window.open('about:blank#popup');
        location.href = 'data:text/html,<script>window.ipc.postMessage("navigated")<\/script>';
        setTimeout(() => window.ipc.postMessage('still on ' + document.title), 1000);
        </script>)";
    EventProxy proxy = ui_event_proxy(loop->proxy());
    std::vector<std::string> messages;
    auto view = loop->create_web_view(**window, page, [&](std::string_view message) {
        messages.emplace_back(message);
        // The last expected message ends the run.
        if (message.starts_with("still")) proxy.post(ui_event::Quit{});
    });
    ASSERT_TRUE(view.has_value()) << view.error();
    (*view)->run_script("window.ipc.postMessage('script on ' + document.title)");

    // "script on ours" in the expected list shows that a script run before the page loaded ran
    // once the title was set.
    Later later(proxy);
    later.post(20s, ui_event::Status{std::string(GIVE_UP)});
    const int code = loop->run([&](LoopEvent event, ControlFlow& control) {
        // Give-up ends the run with 1 and Quit with 0.
        if (const auto* step = test_step(event); step && *step == GIVE_UP) control.exit(1);
        if (const auto* ui = platform::posted_event<UiEvent>(event); ui && std::holds_alternative<ui_event::Quit>(*ui))
            control.exit(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(messages, (std::vector<std::string>{"loaded", "script on ours", "still on ours"}));
}

// The settings page in the real window, driven through handle_event.
TEST(SettingsWindow, ShowsThePageAtItsSizeHidesOnCloseAndBridgesMessages) {
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    EventProxy proxy = ui_event_proxy(loop->proxy());
    Later later(proxy);
    auto record = std::make_shared<testing::UiRecord>();

    UiContext context;
    auto window = loop->create_window(settings_window_options());
    ASSERT_TRUE(window.has_value()) << window.error();
    context.window = std::move(*window);
    PageState state;
    // The page is filled from these settings and models; the sounds switch starts on so the click
    // below turns it off.
    state.settings = {{"auto_send", false}, {"context_aware", true}, {"denoise", false}, {"key", "right_option"},
                      {"learn_vocabulary", true}, {"min_utterance_ms", 150}, {"model", "parakeet-v3"},
                      {"polish", false}, {"polish_model", ""}, {"prebuffer_ms", 300}, {"remove_fillers", true},
                      {"save_history", true}, {"sounds", true}, {"voice_commands", true}};
    state.models = nlohmann::json::array(
        {{{"detail", "Best accuracy. 25 languages."}, {"downloaded", true}, {"id", "parakeet-v3"},
          {"label", "Corvel"}, {"size_mb", 478}}});
    // settings.json is read from this folder at the end, so the handler's set command must have
    // written it there.
    testing::TempDataDir data;
    // The handler gets one end of the command queue; the other end is not used here.
    auto commands = make_command_queue();
    PageHandler page_handler{proxy, commands.first, std::make_shared<SharedSettings>(Settings{}),
                             std::make_shared<RecorderState>(), std::make_shared<SharedVocabulary>(), nullptr,
                             nullptr};
    std::vector<std::string> messages;
    auto view = loop->create_web_view(*context.window, fill_page(settings_page_document(), "Right Option", state),
                                      [&](std::string_view message) {
                                          messages.emplace_back(message);
                                          handle_page_message(page_handler, message);
                                          // The page asks for its history while it loads, after
                                          // its dictionary, and that request is taken as the sign
                                          // that the page is ready.
                                          if (message.find("get_history") != std::string_view::npos)
                                              proxy.post(ui_event::Status{"test:loaded"});
                                          if (message.starts_with("status:"))
                                              later.post(1500ms, ui_event::Status{"test:shoot"});
                                      });
    ASSERT_TRUE(view.has_value()) << view.error();
    context.web_view = std::move(*view);
    // The fake status item records each status text the handler sets.
    context.status_item = std::make_shared<testing::FakeMenuItem>(record, "1");
    context.sources = std::make_shared<ModulePageSources>(page_handler.vocabulary);
    // handle_event gets a fake icon from this factory, so no real tray icon is made.
    context.create_tray_icon = [&](platform::TrayIconOptions) -> std::expected<std::unique_ptr<platform::TrayIcon>, std::string> {
        return std::make_unique<testing::FakeTrayIcon>(record);
    };

    std::optional<testing::ToplevelInfo> shown, after_close, after_show;
    bool screenshot_saved = false;
    int paint_waits = 0;
    int close_waits = 0;
    later.post(30s, ui_event::Status{std::string(GIVE_UP)});
    const int code = loop->run([&](LoopEvent event, ControlFlow& control) {
        const std::string* step = test_step(event);
        // Every event other than a test step goes to handle_event, as in the program.
        if (step == nullptr) return handle_event(context, std::move(event), control);
        if (*step == "test:loaded") {
            // A Status event through handle_event must update both the page's status text and the
            // status item.
            handle_event(context, Posted{UiEvent{ui_event::Status{"Ready. Hold Right Option to dictate."}}}, control);
            // The click makes the page send a set command for sounds with value false.
            context.web_view->run_script("document.querySelector('.switch[data-key=sounds]').click()");
            context.web_view->run_script(
                "window.ipc.postMessage('status:' + document.getElementById('status-text').textContent)");
        } else if (*step == "test:shoot") {
            // A web process started cold may take a moment to paint.
            constexpr unsigned PAGE_BACKGROUND = 0x0c0f14;
            // Retries every 250 ms, at most 40 times (10 s), until the pixel at (5, 300) has the
            // page's background colour.
            if (testing::pixel_at("Sorvantel", 5, 300) != PAGE_BACKGROUND && ++paint_waits < 40) {
                later.post(250ms, ui_event::Status{"test:shoot"});
                return;
            }
            // The toplevel's size and state are recorded before the close request.
            shown = testing::find_toplevel("Sorvantel");
            screenshot_saved = testing::save_screenshot(
                "Sorvantel", std::filesystem::path(SORVANTEL_BUILD_DIR) / "test-artifacts/ui/settings-window.png");
            testing::request_close("Sorvantel");
            proxy.post(ui_event::Status{"test:closed"});
        } else if (*step == "test:closed") {
            // The close request reaches the window through the loop, a turn or a few later.
            after_close = testing::find_toplevel("Sorvantel");
            // Checks again every 50 ms, at most 40 times, while the window still shows.
            if (after_close && after_close->visible && ++close_waits < 40) {
                later.post(50ms, ui_event::Status{"test:closed"});
                return;
            }
            // ShowWindow after the close must make the same window visible again, so closing only
            // hid it.
            handle_event(context, Posted{UiEvent{ui_event::ShowWindow{}}}, control);
            after_show = testing::find_toplevel("Sorvantel");
            // Quit through handle_event ends the run, and the code must be 0.
            handle_event(context, Posted{UiEvent{ui_event::Quit{}}}, control);
        } else {
            // Any other step, give-up included, ends the run with 1.
            control.exit(1);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(messages, (std::vector<std::string>{R"({"cmd":"get_dictionary"})", R"({"cmd":"get_history"})",
                                                   R"({"cmd":"set","key":"sounds","value":false})",
                                                   "status:Ready. Hold Right Option to dictate."}));
    // The page's messages went through the real handler.
    EXPECT_FALSE(page_handler.shared_settings->snapshot().sounds);
    // The change also reached the settings file on disk.
    EXPECT_FALSE(parse_settings(testing::read_text(data.data() / "settings.json")).value().sounds);
    ASSERT_TRUE(shown.has_value());
    // The window is 430 by 620 and not resizable, as settings_window_options asks.
    EXPECT_EQ(shown->width, 430);
    EXPECT_EQ(shown->height, 620);
    EXPECT_FALSE(shown->resizable);
    EXPECT_TRUE(shown->visible);
    EXPECT_TRUE(screenshot_saved);
    EXPECT_LT(paint_waits, 40) << "the page never painted";
    ASSERT_TRUE(after_close.has_value());
    EXPECT_FALSE(after_close->visible);
    ASSERT_TRUE(after_show.has_value());
    EXPECT_TRUE(after_show->visible);
    // The status item got exactly the one status text.
    EXPECT_EQ(record->status_texts, std::vector<std::string>{"Ready. Hold Right Option to dictate."});
}

}  // namespace
}  // namespace sorvantel

namespace sorvantel {
namespace {

TEST(GtkTray, MenuReportsClicksAndTheIconFileLivesInAPrivateFolder) {
    testing::TempDir runtime;
    // Set before the loop is made, though GLib may already have fixed its runtime folder, as
    // explained below.
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    auto menu = loop->create_tray_menu();
    ASSERT_TRUE(menu.has_value()) << menu.error();
    auto items = build_tray_menu(**menu);
    ASSERT_TRUE(items.has_value()) << items.error();
    EXPECT_NE(items->open_id, items->quit_id);
    items->status->set_text("Corvel ready.");
    std::vector<std::string> clicked;
    (*menu)->set_click_handler([&](const std::string& id) { clicked.push_back(id); });
    EXPECT_TRUE(testing::activate_menu_item("Quit Sorvantel"));
    EXPECT_TRUE(testing::activate_menu_item("Open Sorvantel"));
    EXPECT_TRUE(testing::activate_menu_item("Corvel ready."));
    // A label that is not in the menu cannot be activated.
    EXPECT_FALSE(testing::activate_menu_item("Loading model ..."));
    // Clicks are reported by item id, in activation order.
    EXPECT_EQ(clicked, (std::vector<std::string>{items->quit_id, items->open_id, items->status->id()}));

    std::vector<std::filesystem::path> before;
    // The folders present before the icon exists, so the new one can be picked out below.
    for (const auto& entry : std::filesystem::directory_iterator(testing::glib_runtime_dir())) before.push_back(entry.path());
    auto image = tray_icon_image();
    ASSERT_TRUE(image.has_value());
    auto icon = loop->create_tray_icon({.tooltip = "Sorvantel", .image = std::move(*image), .menu = *menu});
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_TRUE((*icon)->set_tooltip("Sorvantel (recording)").has_value());

    // GLib keeps the runtime folder of its first use: an earlier test of this
    // binary may have fixed it before this one set its own.
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(testing::glib_runtime_dir()))
        if (entry.path().filename().string().starts_with("sorvantel-tray-") &&
            std::ranges::find(before, entry.path()) == before.end())
            folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    // Only the owner may read, write or enter the icon's folder.
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
    const auto png = folders[0] / "sorvantel-tray.png";
    ASSERT_TRUE(std::filesystem::exists(png));
    const auto decoded = decode_tray_icon(testing::read_text(png));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width(), 1024u);
    // The PNG written to the folder must decode back to the same pixels as the icon image.
    EXPECT_TRUE(decoded->rgba() == tray_icon_image()->rgba()) << "the written icon's pixels differ";
    icon->reset();
    // Releasing the icon removes its folder.
    EXPECT_FALSE(std::filesystem::exists(folders[0]));
}

std::vector<std::filesystem::path> tray_folders(const std::filesystem::path& runtime) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
        if (entry.path().filename().string().starts_with("sorvantel-tray-")) folders.push_back(entry.path());
    // Sorted, so the result can be compared with a sorted expected list.
    std::ranges::sort(folders);
    return folders;
}

// Copies of the program's tray (tray_holder) on this display, each with its
// icon up once its ready file exists.
class TrayCopies {
public:
    // The environment variable stays set for the life of this object, so every copy started here
    // inherits it.
    explicit TrayCopies(const std::filesystem::path& runtime)
        : runtime_(runtime), env_("XDG_RUNTIME_DIR", runtime.string()) {}

    // Starts a copy and gives the folder that its icon added.
    std::optional<std::filesystem::path> start() {
        const auto before = tray_folders(runtime_);
        // Each copy gets its own ready file and output file, named after its index.
        const auto ready = dir_ / ("ready-" + std::to_string(copies_.size()));
        copies_.push_back(std::make_unique<testing::BackgroundProgram>(
            std::vector<std::string>{TRAY_HOLDER, ready.string()}, dir_ / ("copy-" + std::to_string(copies_.size()))));
        // Gives nullopt if the copy does not signal readiness within 30 s.
        if (!testing::eventually([&] { return std::filesystem::exists(ready); }, 30s, 20ms)) return std::nullopt;
        std::optional<std::filesystem::path> added;
        for (const auto& folder : tray_folders(runtime_))
            if (std::ranges::find(before, folder) == before.end()) added = folder;
        return added;
    }

    // Ends the copy as a crash would, with nothing cleared away.
    void crash(std::size_t copy) {
        // SIGKILL cannot be caught, so the copy has no chance to remove its folder.
        copies_.at(copy)->signal(SIGKILL);
        (void)copies_.at(copy)->wait_for_exit(10s);
    }

private:
    std::filesystem::path runtime_;
    testing::ScopedEnv env_;
    testing::TempDir dir_;
    // Destroyed before dir_ and env_, because members are destroyed in reverse order.
    std::vector<std::unique_ptr<testing::BackgroundProgram>> copies_;
};

TEST(GtkTray, AtStartTheFolderOfACrashedCopyGoesAndThatOfARunningCopyStays) {
    testing::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    TrayCopies copies(runtime.path());
    const auto crashed = copies.start();
    const auto running = copies.start();
    ASSERT_TRUE(crashed && running) << "a copy never put up its icon";
    ASSERT_TRUE(std::filesystem::exists(*crashed / "sorvantel-tray.png"));
    copies.crash(0);
    ASSERT_TRUE(std::filesystem::exists(*crashed)) << "a crash leaves its folder behind";

    // Starting a third copy must remove the crashed copy's folder and leave the running copy's
    // folder in place.
    const auto started = copies.start();
    ASSERT_TRUE(started.has_value()) << "the new copy never put up its icon";
    auto expected = std::vector{*running, *started};
    std::ranges::sort(expected);
    // Only the folders of the running copy and the new one remain.
    EXPECT_EQ(tray_folders(runtime.path()), expected);
}

// A notification area of the older kind shows the icon, and GTK has nothing
// to complain about on the way (each start is a fresh race between the icon's
// window and the notification area, so there are a few).
TEST(GtkTray, ANotificationAreaShowsTheIconWithoutGtkCriticals) {
    testing::TempDir dir;
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", dir.path().string());
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    // trayer's output goes to a log that is printed if it never comes up.
    testing::BackgroundProgram tray({"trayer", "--edge", "top"}, dir / "trayer.log");
    ASSERT_TRUE(testing::eventually([] { return testing::system_tray_manager_exists(); }, 30s, 20ms))
        << "the notification area never started\n" << testing::read_text(dir / "trayer.log");
    for (int start = 0; start < 5; ++start) {
        const auto output = dir / ("start-" + std::to_string(start));
        // With --until-shown, the copy exits with 0 once its icon is shown.
        testing::BackgroundProgram copy({TRAY_HOLDER, "--until-shown"}, output);
        EXPECT_EQ(copy.wait_for_exit(30s), 0) << "the icon was never shown\n" << testing::read_text(output);
        // Any line containing "-CRITICAL" in a copy's output fails that start.
        EXPECT_EQ(testing::read_text(output).find("-CRITICAL"), std::string::npos) << testing::read_text(output);
    }
}

// There the icon's menu opens with the right button, as in tray mode.
TEST(GtkTray, ARightClickInAnOlderNotificationAreaOpensTheMenu) {
    testing::TempDir dir;
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", dir.path().string());
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    testing::BackgroundProgram tray({"trayer", "--edge", "top"}, dir / "trayer.log");
    ASSERT_TRUE(testing::eventually([] { return testing::system_tray_manager_exists(); }, 30s, 20ms))
        << "the notification area never started\n" << testing::read_text(dir / "trayer.log");
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    auto shown = show_tray(*loop);
    ASSERT_TRUE(shown.has_value());

    bool clicked = false;
    const int code = run_looking(*loop, [&] {
        // Once the click has been sent, each later look checks whether the menu shows its Quit
        // item.
        if (clicked) return testing::menu_item_shown("Quit Sorvantel");
        if (const auto centre = testing::system_tray_icon_centre()) {
            const auto [x, y] = *centre;
            // Moves the pointer to the icon's centre, waiting for the move, then sends a right
            // click (button 3).
            clicked = testing::run_program({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x),
                                            std::to_string(y), "click", "3"})
                          .exit_code == 0;
        }
        return false;
    });
    EXPECT_TRUE(clicked) << "the notification area never showed the icon";
    EXPECT_EQ(code, 0) << "the menu never opened";
}

// A desktop without a notification watcher gets the icon in the older system
// tray: the indicator falls back to GTK's status icon a moment after it finds
// no watcher, here because there is no session bus at all.
TEST(GtkTray, FallsBackToTheSystemTrayWithoutANotificationWatcher) {
    testing::TempDir runtime;
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    // The bus address names a socket path that does not exist inside the temporary folder.
    testing::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string());
    // Without a bus the accessibility bridge would only fail, and leak.
    testing::ScopedEnv bridge_env("NO_AT_BRIDGE", "1");
    // A thousand data folders make the icon theme's search path a list of a
    // size nothing else allocates, so in the sanitizer build whatever reads
    // past its end meets unmapped memory at once.
    std::string data_dirs = "/usr/share";
    // Builds the search path from /usr/share plus 1000 folders that do not exist.
    for (int i = 0; i < 1000; ++i) data_dirs += ":" + (runtime / ("data-" + std::to_string(i))).string();
    testing::ScopedEnv data_dirs_env("XDG_DATA_DIRS", data_dirs);
    auto loop = make_loop();
    ASSERT_NE(loop, nullptr);
    auto shown = show_tray(*loop);
    ASSERT_TRUE(shown.has_value());

    // Passes once the icon is found in the system tray, before the 20 s deadline.
    const int code = run_looking(*loop, [] { return testing::system_tray_icon_exists(); });
    EXPECT_EQ(code, 0) << "the icon never reached the system tray";
    // Hiding it on release goes through the fallback icon once more.
    shown->icon.reset();
}

}  // namespace
}  // namespace sorvantel
