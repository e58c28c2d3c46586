/*
 * Simulates the web view a test drives. Each COM call is checked for the right thread and for the
 * closed state, recorded through Standin, and its handlers are kept in per-event lists. Tests
 * steer the view with JSON commands sent to on_command, which can start, complete or cancel
 * navigations, post web messages, and raise new-window or permission requests. Asynchronous
 * completions are queued with Standin::post and hold a reference so the object outlives the call.
 * A navigation that is not cancelled waits in loading_ until a complete_navigation command
 * arrives.
 */
#include "core_webview.hpp"

#include <stdexcept>

#include "base/windows/wide_text.hpp"
#include "event_args.hpp"

namespace sorvantel::standin {
namespace {

using Microsoft::WRL::ComPtr;

// Where a document given as text is, as the runtime reports it.
constexpr const wchar_t* DOCUMENT_FROM_TEXT = L"about:blank";

// Commands carry UTF-8 text, while the view's arguments and addresses are wide strings.
std::wstring wide(const std::string& text) { return windows::to_wide_replacing(text); }

// A missing or non-string member throws runtime_error naming the member, so a malformed command
// never reaches handlers with a made-up value.
std::string text_member(const nlohmann::json& command, const char* name) {
    const auto found = command.find(name);
    if (found == command.end() || !found->is_string()) throw std::runtime_error(std::string("no text \"") + name + "\"");
    return found->get<std::string>();
}

}  // namespace

CoreWebView::CoreWebView() : settings_(make_object<Settings>()) {
    // The lambda captures a raw `this`, so the registration must be dropped before the object is
    // destroyed, which the destructor does.
    Standin::instance().set_command_handler(this, [this](const nlohmann::json& command) { on_command(command); });
}

CoreWebView::~CoreWebView() { Standin::instance().drop_command_handler(this); }

// After this no handler is invoked again and check() refuses every later COM call. The settings
// and the last source are kept.
void CoreWebView::close() {
    closed_ = true;
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    navigation_completed_.clear();
    new_window_requested_.clear();
    permission_requested_.clear();
    web_message_received_.clear();
}

// The thread is checked before the closed state. A call made after close is recorded as
// used_after_close with its method name, then fails with invalid state.
HRESULT CoreWebView::check(std::string_view method) {
    if (const HRESULT checked = Standin::instance().check_thread(method); FAILED(checked)) return checked;
    if (!closed_) return S_OK;
    Standin::instance().record("used_after_close", {{"method", method}});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT CoreWebView::get_Settings(ICoreWebView2Settings** result) {
    if (const HRESULT checked = check("get_Settings"); FAILED(checked)) return checked;
    if (result == nullptr) return E_POINTER;
    return settings_.CopyTo(result);
}

HRESULT CoreWebView::get_Source(LPWSTR* result) {
    if (const HRESULT checked = check("get_Source"); FAILED(checked)) return checked;
    return copy_out(source_, result);
}

HRESULT CoreWebView::NavigateToString(LPCWSTR html) {
    if (const HRESULT checked = check("NavigateToString"); FAILED(checked)) return checked;
    if (html == nullptr) return E_INVALIDARG;
    Standin::instance().record("navigate_to_string", {{"html", utf8(html)}});
    // The navigation starts after NavigateToString returns. It is not user-initiated, is
    // top-level, and goes to the about:blank address. The captured ComPtr keeps the view alive
    // until the posted task runs.
    Standin::instance().post(
        [self = ComPtr<CoreWebView>(this)] { self->start_navigation(DOCUMENT_FROM_TEXT, false, false); });
    return S_OK;
}

HRESULT CoreWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_NavigationStarting"); FAILED(checked)) return checked;
    return navigation_starting_.add(handler, token);
}
HRESULT CoreWebView::remove_NavigationStarting(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_NavigationStarting"); FAILED(checked)) return checked;
    return navigation_starting_.remove(token);
}
HRESULT CoreWebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                             EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_NavigationCompleted"); FAILED(checked)) return checked;
    return navigation_completed_.add(handler, token);
}
HRESULT CoreWebView::remove_NavigationCompleted(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_NavigationCompleted"); FAILED(checked)) return checked;
    return navigation_completed_.remove(token);
}
HRESULT CoreWebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                 EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_FrameNavigationStarting"); FAILED(checked)) return checked;
    return frame_navigation_starting_.add(handler, token);
}
HRESULT CoreWebView::remove_FrameNavigationStarting(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_FrameNavigationStarting"); FAILED(checked)) return checked;
    return frame_navigation_starting_.remove(token);
}
HRESULT CoreWebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                             EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_PermissionRequested"); FAILED(checked)) return checked;
    return permission_requested_.add(handler, token);
}
HRESULT CoreWebView::remove_PermissionRequested(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_PermissionRequested"); FAILED(checked)) return checked;
    return permission_requested_.remove(token);
}
HRESULT CoreWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_WebMessageReceived"); FAILED(checked)) return checked;
    return web_message_received_.add(handler, token);
}
HRESULT CoreWebView::remove_WebMessageReceived(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_WebMessageReceived"); FAILED(checked)) return checked;
    return web_message_received_.remove(token);
}
HRESULT CoreWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
    if (const HRESULT checked = check("add_NewWindowRequested"); FAILED(checked)) return checked;
    return new_window_requested_.add(handler, token);
}
HRESULT CoreWebView::remove_NewWindowRequested(EventRegistrationToken token) {
    if (const HRESULT checked = check("remove_NewWindowRequested"); FAILED(checked)) return checked;
    return new_window_requested_.remove(token);
}

HRESULT CoreWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (const HRESULT checked = check("AddScriptToExecuteOnDocumentCreated"); FAILED(checked)) return checked;
    if (script == nullptr) return E_INVALIDARG;
    Standin::instance().record("document_script", {{"script", utf8(script)}});
    if (handler != nullptr) {
        // hold keeps the handler alive past the caller's own reference. Every script's completion
        // reports success with the same id text.
        Standin::instance().post([keep = hold(handler)] { keep->Invoke(S_OK, L"1"); });
    }
    return S_OK;
}

HRESULT CoreWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (const HRESULT checked = check("ExecuteScript"); FAILED(checked)) return checked;
    if (script == nullptr) return E_INVALIDARG;
    Standin::instance().record("script", {{"script", utf8(script)}});
    // The stand-in runs no script: each comes out as undefined, JSON's null.
    if (handler != nullptr) Standin::instance().post([keep = hold(handler)] { keep->Invoke(S_OK, L"null"); });
    return S_OK;
}

void CoreWebView::on_command(const nlohmann::json& command) {
    // A command sent to a closed view is recorded as an error, together with the command, and
    // otherwise ignored.
    if (closed_) return Standin::instance().record("error", {{"text", "the web view is closed"}, {"command", command}});
    const std::string name = text_member(command, "command");
    // Moves the pending address into source_ before the handlers run, so get_Source called inside
    // NavigationCompleted already sees the new address.
    if (name == "complete_navigation") {
        if (!loading_) return Standin::instance().record("error", {{"text", "no navigation to complete"}});
        const UINT64 id = loading_->first;
        source_ = loading_->second;
        loading_.reset();
        complete_navigation(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    } else if (name == "post_message") {
        post_message(text_member(command, "text"));
    } else if (name == "navigate") {
        // Navigations started by command count as user-initiated. Frame ones go to the frame
        // handlers and never touch loading_.
        start_navigation(wide(text_member(command, "uri")), true, false);
    } else if (name == "frame_navigation") {
        start_navigation(wide(text_member(command, "uri")), true, true);
    } else if (name == "new_window") {
        request_new_window(wide(text_member(command, "uri")));
    } else if (name == "permission") {
        // A missing kind defaults to 0 and is cast to the enum without a range check.
        request_permission(static_cast<COREWEBVIEW2_PERMISSION_KIND>(command.value("kind", 0)));
    } else {
        Standin::instance().record("error", {{"text", "unknown command"}, {"command", command}});
    }
}

void CoreWebView::start_navigation(const std::wstring& uri, bool user_initiated, bool frame) {
    // Pre-increment gives each navigation an id one higher than the last, whether it ends up
    // cancelled, framed or completed.
    const UINT64 id = ++last_navigation_id_;
    auto args = make_object<NavigationStartingArgs>(uri, id, user_initiated);
    (frame ? frame_navigation_starting_ : navigation_starting_).invoke(this, args.Get());
    const bool cancel = args->cancelled();
    Standin::instance().record("navigation_starting", {{"id", id},
                                                       {"uri", windows::to_utf8_replacing(uri)},
                                                       {"frame", frame},
                                                       {"cancel", cancel}});
    // Frame navigations end here, with no completion event and loading_ left unchanged.
    if (frame) return;
    if (cancel) {
        // A cancelled navigation still completes, as a failure.
        Standin::instance().post([self = ComPtr<CoreWebView>(this), id] {
            self->complete_navigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        });
    } else {
        // This replaces any pending navigation, and the earlier one never completes. For example,
        // navigate A (id 1) then B (id 2): complete_navigation reports id 2 and source becomes B.
        loading_ = {id, uri};
    }
}

void CoreWebView::complete_navigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    auto args = make_object<NavigationCompletedArgs>(id, success, status);
    // Only the completion event is raised here. A cancelled navigation reaches this with success
    // false and leaves source_ at the previous address.
    navigation_completed_.invoke(this, args.Get());
    Standin::instance().record("navigation_completed", {{"id", id}, {"success", success}});
}

void CoreWebView::post_message(const std::string& text) {
    // With web messages turned off in settings, handlers are not called; only the undelivered
    // message is recorded.
    if (!settings_->web_messages_enabled()) {
        return Standin::instance().record("web_message", {{"delivered", false}});
    }
    // Assigning the text to json makes a JSON string, so dump() gives it quoted and escaped: the
    // text hi becomes "hi" with the quotes. Handlers get both the raw and the JSON forms.
    const nlohmann::json as_json = text;
    auto args = make_object<WebMessageReceivedArgs>(source_, wide(text), wide(as_json.dump()));
    web_message_received_.invoke(this, args.Get());
    Standin::instance().record("web_message", {{"delivered", true}});
}

void CoreWebView::request_new_window(const std::wstring& uri) {
    auto args = make_object<NewWindowRequestedArgs>(uri);
    // Whether a handler marked the request handled or gave it a window is read back from args
    // after all handlers have run.
    new_window_requested_.invoke(this, args.Get());
    // Unhandled, the runtime would open a window of its own on the address.
    Standin::instance().record("new_window", {{"uri", windows::to_utf8_replacing(uri)},
                                              {"handled", args->handled()},
                                              {"given_a_window", args->given_a_window()}});
}

void CoreWebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
    // The current source is reported as the address asking for the permission.
    auto args = make_object<PermissionRequestedArgs>(source_, kind);
    permission_requested_.invoke(this, args.Get());
    // Left at the default, the runtime would ask the user.
    Standin::instance().record("permission", {{"kind", kind}, {"state", args->state()}});
}

}  // namespace sorvantel::standin
