/*
 * Builds a restricted WebView2 view inside a given window and reports every failure as text.
 * create runs on the calling thread: it loads the loader, creates the environment and then the
 * controller, sizes the controller to the parent, restricts the settings, subscribes to events,
 * injects the message bridge and navigates to the HTML. Each asynchronous WebView2 step becomes a
 * blocking one by pumping this thread's messages until a shared Completion is filled, all under
 * one deadline. The view lets only its own page navigate, holds scripts back until that page has
 * loaded and passes the page's string messages to the handler.
 */
#include "platform/windows/webview2/webview2.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <objbase.h>

#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"
#include "platform/windows/webview2/com_callback.hpp"
#include "platform/windows/webview2/user_data_folder.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"

namespace sorvantel::platform::webview2 {
namespace {

using Microsoft::WRL::ComPtr;
using namespace raw;

constexpr const wchar_t* LOADER_FILE = L"WebView2Loader.dll";
constexpr const char* CREATE_ENVIRONMENT = "CreateCoreWebView2EnvironmentWithOptions";
constexpr const char* ERROR_PREFIX = "cannot create the web view: ";
// What the loader answers when no WebView2 Runtime is installed.
constexpr HRESULT RUNTIME_MISSING = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Gives the page window.ipc.postMessage before any of its own scripts run.
constexpr const wchar_t* IPC_BRIDGE =
    L"Object.defineProperty(window, 'ipc', {value: Object.freeze({postMessage: (message) => "
    L"window.chrome.webview.postMessage(message)})});";

std::unexpected<std::string> failure(std::string_view what) {
    return std::unexpected(ERROR_PREFIX + std::string(what));
}

// Adds the system's text for the HRESULT after the prefix and the description, separated by a
// colon.
std::unexpected<std::string> failure(std::string_view what, HRESULT result) {
    return std::unexpected(ERROR_PREFIX + std::string(what) + ": " + windows::windows_error_text(result));
}

// Loads the loader from the program's own folder, never from the search path.
// It stays loaded: the runtime it starts outlives every web view.
std::expected<CreateCoreWebView2EnvironmentWithOptions_function, std::string> load_loader() {
    // Kept across calls and never freed, so the loader is looked for and loaded only until one
    // load succeeds. A failed load leaves it null, and the next call tries again.
    static HMODULE loader = nullptr;
    if (loader == nullptr) {
        std::wstring path(MAX_PATH, L'\0');
        // GetModuleFileNameW returns the full buffer size when it truncates. A 260-character
        // answer in the first 260-slot buffer therefore doubles the buffer to 520 and retries.
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) return failure("cannot find the program's folder", windows::last_error_hresult());
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);
        }
        path.erase(path.find_last_of(L"\\/") + 1);
        path += LOADER_FILE;
        // These flags make the loader's own dependencies resolve only from its folder and from
        // System32.
        loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (loader == nullptr) {
            return failure("WebView2Loader.dll cannot be loaded from the program's folder",
                           windows::last_error_hresult());
        }
    }
    auto* create = GetProcAddress(loader, CREATE_ENVIRONMENT);
    if (create == nullptr) return failure("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    // GetProcAddress gives back a generic function pointer; passing it through void* recasts it to
    // the loader's entry-point signature.
    return reinterpret_cast<CreateCoreWebView2EnvironmentWithOptions_function>(reinterpret_cast<void*>(create));
}

std::unexpected<std::string> start_failure(HRESULT result) {
    if (result == RUNTIME_MISSING) return failure("the Microsoft Edge WebView2 Runtime is not installed");
    return failure("WebView2 did not start", result);
}

// Any answer other than S_OK, such as on a thread where COM is not initialised, counts as not
// being in a single-threaded apartment.
bool in_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (CoGetApartmentType(&type, &qualifier) != S_OK) return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// The answer of one of WebView2's asynchronous calls. Shared with the
// callback, which may still come after the caller gave up waiting.
template <class Result>
struct Completion {
    // The handler sets done last, after result and value. Until the handler runs, result stays
    // E_PENDING and value stays null.
    bool done = false;
    HRESULT result = E_PENDING;
    ComPtr<Result> value;
};

// The completed handler of a call that answers with an object: it records
// the answer.
template <class Handler, class Result>
ComPtr<Handler> recording_handler(const std::shared_ptr<Completion<Result>>& completion) {
    // The lambda holds its own copy of the shared_ptr, so the Completion lives as long as the
    // handler object does, even after a timed-out caller has returned.
    return make_callback<Handler>([completion](HRESULT result, Result* value) {
        completion->result = result;
        completion->value = value;
        completion->done = true;
        return S_OK;
    });
}

// Pumps the thread's messages until the call completes; false when the time
// is up or the thread's loop was told to quit (the quit is passed on).
template <class Result>
bool wait_for(const Completion<Result>& completion, std::chrono::steady_clock::time_point deadline) {
    // A completion that is already done returns true without touching the message queue.
    while (!completion.done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Rounds the remaining time up, so 1.2 ms left waits 2 ms. A remainder under a millisecond
        // never becomes a zero timeout that would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // MWMO_INPUTAVAILABLE returns at once when messages are already queued, even ones seen
        // before. The return value is not needed, because the loop below and the deadline check
        // decide what happens next.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message{};
        // Stops dispatching as soon as the handler has run, leaving any later messages for the
        // thread's own loop.
        while (!completion.done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.message == WM_QUIT) {
                // Removing WM_QUIT from the queue would swallow it. Posting it again with the same
                // exit code lets the thread's real loop still end.
                PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// The WebView handed to callers. It owns the controller, the core view and the six event
// registrations made by subscribe, and it keeps the state that decides which navigation is the
// page's own.
class WebView2View final : public WebView {
public:
    WebView2View(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> view, PageMessageHandler handler)
        : controller_(std::move(controller)), view_(std::move(view)), handler_(std::move(handler)) {}

    // Removes every registration before closing the controller, so events stop reaching handlers
    // that hold a raw this.
    ~WebView2View() override {
        view_->remove_NavigationStarting(navigation_starting_);
        view_->remove_FrameNavigationStarting(frame_navigation_starting_);
        view_->remove_NavigationCompleted(navigation_completed_);
        view_->remove_NewWindowRequested(new_window_requested_);
        view_->remove_PermissionRequested(permission_requested_);
        view_->remove_WebMessageReceived(web_message_received_);
        controller_->Close();
    }
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    std::optional<std::string> subscribe();
    // Set before NavigateToString so that the page's NavigationStarting, whenever it arrives,
    // finds it set. Without it, that navigation would be cancelled like any other.
    std::optional<std::string> navigate(const std::wstring& html) {
        page_requested_ = true;
        const HRESULT result = view_->NavigateToString(html.c_str());
        if (FAILED(result)) return "cannot show the page: " + windows::windows_error_text(result);
        return std::nullopt;
    }

    // Until the page's navigation completes, scripts are queued in call order and run later by
    // on_navigation_completed.
    void run_script(std::string script) override {
        if (loaded_) execute(script);
        else pending_scripts_.push_back(std::move(script));
    }

private:
    // A script that is not valid UTF-8 is dropped, and so is one whose completion handler cannot
    // be allocated.
    void execute(const std::string& script) {
        const auto wide = windows::to_wide(script);
        if (!wide) return;
        // Fire and forget: the result and any error are of no use here.
        auto ignore = make_callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
        if (ignore) view_->ExecuteScript(wide->c_str(), ignore.Get());
    }

    // Only the first navigation that starts after navigate is allowed, and its id is kept so its
    // completion can be recognised. Every later navigation is cancelled. If the id cannot be read,
    // this navigation is cancelled and the next one gets the chance instead.
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        // The one navigation allowed is our own page's.
        if (page_requested_ && !page_navigation_ && SUCCEEDED(args->get_NavigationId(&page_navigation_id_))) {
            page_navigation_ = true;
            return args->put_Cancel(FALSE);
        }
        return args->put_Cancel(TRUE);
    }

    // Acts once, on the completion that carries the recorded id. Other completions, repeats, and
    // completions that arrive before any navigation was allowed are ignored.
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        if (loaded_ || !page_navigation_ || FAILED(args->get_NavigationId(&id)) || id != page_navigation_id_) {
            return S_OK;
        }
        // Set whether or not the navigation succeeded. From here on run_script executes at once
        // instead of queueing.
        loaded_ = true;
        // Takes the whole queue out, leaving the member empty, and runs the scripts in the order
        // they were queued.
        auto scripts = std::exchange(pending_scripts_, {});
        for (const auto& script : scripts) execute(script);
        return S_OK;
    }

    // Each string message is converted to UTF-8 and handed to the handler, if one was given.
    // Anything that cannot be read as a string is dropped, and S_OK is still returned.
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        // Fails for a message that is not a string, which the page never sends.
        const HRESULT result = args->TryGetWebMessageAsString(&raw);
        const windows::UniqueCoTaskMemory<wchar_t> text(raw);
        if (FAILED(result) || text == nullptr) return S_OK;
        const std::string message = windows::to_utf8_replacing(text.get());
        if (handler_) handler_(message);
        return S_OK;
    }

    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    PageMessageHandler handler_;
    EventRegistrationToken navigation_starting_{};
    EventRegistrationToken frame_navigation_starting_{};
    EventRegistrationToken navigation_completed_{};
    EventRegistrationToken new_window_requested_{};
    EventRegistrationToken permission_requested_{};
    EventRegistrationToken web_message_received_{};
    bool page_requested_ = false;   // NavigateToString of our page was called
    bool page_navigation_ = false;  // and its navigation allowed, with this id
    UINT64 page_navigation_id_ = 0;
    bool loaded_ = false;
    std::vector<std::string> pending_scripts_;
};

// Handlers that call members capture a raw this. The destructor's removals are what end that use.
std::optional<std::string> WebView2View::subscribe() {
    auto starting = make_callback<ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
        });
    // The page has no business loading frames: every frame navigation is refused.
    auto frame_starting = make_callback<ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return args->put_Cancel(TRUE); });
    auto completed = make_callback<ICoreWebView2NavigationCompletedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_navigation_completed(args);
        });
    // Handled without a new view given: no window opens.
    auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); });
    auto permission = make_callback<ICoreWebView2PermissionRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        });
    auto message = make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(args); });
    // All six objects are allocated before anything is registered, so an allocation failure leaves
    // nothing registered.
    if (!starting || !frame_starting || !completed || !new_window || !permission || !message) {
        return "out of memory";
    }
    // Every add_ call runs, in order, while the array is built, before any result is checked. The
    // loop then reports the first failure by event name.
    const std::pair<HRESULT, const char*> results[] = {
        {view_->add_NavigationStarting(starting.Get(), &navigation_starting_), "NavigationStarting"},
        {view_->add_FrameNavigationStarting(frame_starting.Get(), &frame_navigation_starting_),
         "FrameNavigationStarting"},
        {view_->add_NavigationCompleted(completed.Get(), &navigation_completed_), "NavigationCompleted"},
        {view_->add_NewWindowRequested(new_window.Get(), &new_window_requested_), "NewWindowRequested"},
        {view_->add_PermissionRequested(permission.Get(), &permission_requested_), "PermissionRequested"},
        {view_->add_WebMessageReceived(message.Get(), &web_message_received_), "WebMessageReceived"},
    };
    for (const auto& [result, event] : results) {
        if (FAILED(result)) return std::string("cannot watch ") + event + ": " + windows::windows_error_text(result);
    }
    return std::nullopt;
}

std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_environment(
    std::chrono::steady_clock::time_point deadline) {
    auto create = load_loader();
    if (!create) return std::unexpected(std::move(create.error()));
    auto completion = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto handler = recording_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(completion);
    if (!handler) return failure("out of memory");
    const std::wstring data_folder = user_data_folder();
    // A null browser folder lets the loader pick the installed runtime, and null options mean the
    // defaults. The call only starts creation; the answer comes through the handler.
    const HRESULT started = (*create)(nullptr, data_folder.c_str(), nullptr, handler.Get());
    if (FAILED(started)) return start_failure(started);
    // On time-out the pending handler still owns the Completion through its shared_ptr, so a late
    // answer writes into memory that is still live.
    if (!wait_for(*completion, deadline)) return failure("the WebView2 Runtime did not start in time");
    // A success code that comes without an environment is reported like a start failure.
    if (FAILED(completion->result) || !completion->value) return start_failure(completion->result);
    return completion->value;
}

// Browsing data stays in memory (an InPrivate profile) where the runtime
// offers it.
std::expected<ComPtr<ICoreWebView2Controller>, std::string> create_controller(
    ICoreWebView2Environment& environment, HWND parent, std::chrono::steady_clock::time_point deadline) {
    auto completion = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto handler = recording_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(completion);
    if (!handler) return failure("out of memory");
    HRESULT started = E_NOINTERFACE;
    ComPtr<ICoreWebView2Environment10> with_options;
    ComPtr<ICoreWebView2ControllerOptions> options;
    // If ICoreWebView2Environment10 is missing, or any step of building InPrivate options fails,
    // this falls back to a plain controller instead of failing.
    if (SUCCEEDED(environment.QueryInterface(__uuidof(ICoreWebView2Environment10), &with_options)) &&
        SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(&options)) &&
        SUCCEEDED(options->put_IsInPrivateModeEnabled(TRUE))) {
        started = with_options->CreateCoreWebView2ControllerWithOptions(parent, options.Get(), handler.Get());
    } else {
        started = environment.CreateCoreWebView2Controller(parent, handler.Get());
    }
    if (FAILED(started)) return failure("WebView2 cannot make its view", started);
    if (!wait_for(*completion, deadline)) return failure("the WebView2 Runtime did not make its view in time");
    if (FAILED(completion->result) || !completion->value) {
        return failure("WebView2 cannot make its view", completion->result);
    }
    return completion->value;
}

// Each setting is applied only if all the ones before it succeeded, and the first failure is
// reported. Web messages stay enabled because the bridge depends on them.
std::optional<std::string> lock_down(ICoreWebView2& view) {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = view.get_Settings(&settings);
    if (SUCCEEDED(result)) result = settings->put_AreDevToolsEnabled(FALSE);
    if (SUCCEEDED(result)) result = settings->put_AreHostObjectsAllowed(FALSE);
    if (SUCCEEDED(result)) result = settings->put_IsStatusBarEnabled(FALSE);
    if (SUCCEEDED(result)) result = settings->put_IsWebMessageEnabled(TRUE);
    if (FAILED(result)) return "cannot set up WebView2: " + windows::windows_error_text(result);
    return std::nullopt;
}

// Adds the bridge and waits for it, so that it is there when the page's own
// scripts run.
std::optional<std::string> add_bridge(ICoreWebView2& view, std::chrono::steady_clock::time_point deadline) {
    // Only done and result are used here; the script id that WebView2 passes to the handler is
    // discarded.
    auto completion = std::make_shared<Completion<IUnknown>>();
    auto handler = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [completion](HRESULT result, LPCWSTR) {
            completion->result = result;
            completion->done = true;
            return S_OK;
        });
    if (!handler) return "out of memory";
    const HRESULT added = view.AddScriptToExecuteOnDocumentCreated(IPC_BRIDGE, handler.Get());
    if (FAILED(added)) return "cannot give the page its message channel: " + windows::windows_error_text(added);
    // Waiting here makes sure the script is registered before navigate loads the page, so
    // window.ipc exists before the page's first script runs.
    if (!wait_for(*completion, deadline)) return "WebView2 did not take the page's message channel in time";
    if (FAILED(completion->result)) {
        return "cannot give the page its message channel: " + windows::windows_error_text(completion->result);
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<WebView>, std::string> create(HWND parent, std::string html, PageMessageHandler handler,
                                                            std::chrono::milliseconds start_limit) {
    if (!in_single_threaded_apartment()) return failure("the thread is not in a single-threaded COM apartment");
    const auto page = windows::to_wide(html);
    if (!page) return failure("the page is not valid UTF-8");
    // One deadline covers the environment, the controller and the bridge together, so start_limit
    // bounds their combined wait rather than each wait separately.
    const auto deadline = std::chrono::steady_clock::now() + start_limit;

    auto environment = create_environment(deadline);
    if (!environment) return std::unexpected(std::move(environment.error()));
    auto controller = create_controller(*environment->Get(), parent, deadline);
    if (!controller) return std::unexpected(std::move(controller.error()));
    RECT bounds{};
    GetClientRect(parent, &bounds);
    (*controller)->put_Bounds(bounds);
    ComPtr<ICoreWebView2> core;
    if (const HRESULT result = (*controller)->get_CoreWebView2(&core); FAILED(result) || !core) {
        (*controller)->Close();
        return failure("WebView2 gave no view", result);
    }
    // From here on, an early return destroys view, whose destructor unregisters the handlers and
    // closes the controller.
    auto view = std::make_unique<WebView2View>(std::move(*controller), core, std::move(handler));
    if (auto error = lock_down(*core.Get())) return failure(*error);
    if (auto error = view->subscribe()) return failure(*error);
    if (auto error = add_bridge(*core.Get(), deadline)) return failure(*error);
    if (auto error = view->navigate(*page)) return failure(*error);
    return view;
}

}  // namespace

// Turns exceptions thrown during setup into the same error text as other failures. Exceptions not
// derived from std::exception still propagate.
std::expected<std::unique_ptr<WebView>, std::string> create_webview2(HWND parent, std::string html,
                                                                     PageMessageHandler handler,
                                                                     std::chrono::milliseconds start_limit) {
    try {
        return create(parent, std::move(html), std::move(handler), start_limit);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

}  // namespace sorvantel::platform::webview2
