/*
 * Shows one HTML page given as text in a WebKitGTK view that talks to the program only over the
 * "ipc" message channel. create builds a content manager carrying a bridge script, an ephemeral
 * web context and the view, then connects signals with the object itself as user data, puts the
 * view into the window and loads the page. The policy handler lets through only the first
 * navigation to about:blank and refuses new windows; every permission request is denied. Scripts
 * passed to run_script wait until the first load finishes and then run in order, and the
 * destructor disconnects every signal before the object is freed.
 */
#include "platform/linux/gtk/gtk_web_view.hpp"

#include <string_view>

#include <jsc/jsc.h>

namespace sorvantel::platform::gtk {
namespace {

// Must match the "::ipc" detail of the message signal and the name used in IPC_BRIDGE's
// window.webkit.messageHandlers.ipc.
constexpr const char* MESSAGE_CHANNEL = "ipc";
// The address of a page loaded from text.
constexpr std::string_view PAGE_URI = "about:blank";

// Gives the page window.ipc.postMessage before any of its own scripts run.
constexpr const char* IPC_BRIDGE =
    "Object.defineProperty(window, 'ipc', {value: Object.freeze({postMessage: (message) => "
    "window.webkit.messageHandlers.ipc.postMessage(message)})});";

}  // namespace

std::expected<std::unique_ptr<GtkWebViewImpl>, std::string> GtkWebViewImpl::create(GtkWindowImpl& window,
                                                                                   std::string html,
                                                                                   PageMessageHandler handler) {
    auto content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    if (!content) return std::unexpected("cannot create the web view's content manager");
    // Injected only into the top frame, at document start, so the bridge is defined before the
    // page's own scripts; the manager keeps its own reference, which is why ours is released right
    // after.
    WebKitUserScript* bridge = webkit_user_script_new(IPC_BRIDGE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), bridge);
    webkit_user_script_unref(bridge);

    // The page keeps nothing of its own: with an ephemeral context WebKit
    // writes no cache, cookies or storage into the user's folders.
    auto web_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
    if (!web_context) return std::unexpected("cannot create the web view's context");
    // The context and content manager are given as construction properties.
    auto* widget = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                                content.get(), nullptr);
    if (widget == nullptr) return std::unexpected("cannot create the web view");
    // Sinking the floating reference makes view_ an owner of its own; the window adds another when
    // the view is placed in it.
    auto view = adopt_sunk(WEBKIT_WEB_VIEW(widget));

    // The object must exist before connecting, because its address is the user data of every
    // handler below.
    auto self = std::unique_ptr<GtkWebViewImpl>(new GtkWebViewImpl(std::move(handler), std::move(content),
                                                                   std::move(view)));
    // Connected before the channel is registered, so no message can arrive without a handler.
    g_signal_connect(self->content_.get(), "script-message-received::ipc", G_CALLBACK(on_message), self.get());
    if (webkit_user_content_manager_register_script_message_handler(self->content_.get(), MESSAGE_CHANNEL) == FALSE)
        return std::unexpected("cannot register the page's message channel");
    g_signal_connect(self->view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), self.get());
    g_signal_connect(self->view_.get(), "permission-request", G_CALLBACK(on_permission), self.get());
    g_signal_connect(self->view_.get(), "load-changed", G_CALLBACK(on_load_changed), self.get());

    WebKitSettings* settings = webkit_web_view_get_settings(self->view_.get());
    // Together with the policy handler, this keeps scripts from opening windows.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // The view goes into the window before loading starts.
    window.set_content(GTK_WIDGET(self->view_.get()));
    // No base URI, so the page's address is about:blank, the one address on_decide_policy allows.
    webkit_web_view_load_html(self->view_.get(), html.c_str(), nullptr);
    return self;
}

GtkWebViewImpl::GtkWebViewImpl(PageMessageHandler handler, GObjectPtr<WebKitUserContentManager> content,
                               GObjectPtr<WebKitWebView> view)
    : handler_(std::move(handler)), content_(std::move(content)), view_(std::move(view)) {}

GtkWebViewImpl::~GtkWebViewImpl() {
    // Disconnecting first keeps unregistering and unparenting from calling back into an object
    // being destroyed.
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), MESSAGE_CHANNEL);
    GtkWidget* widget = GTK_WIDGET(view_.get());
    // Removing the view from its window drops the window's reference and leaves the window empty.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
}

void GtkWebViewImpl::run_script(std::string script) {
    // Before the first load finishes a script would be lost, so it is queued and run in order by
    // on_load_changed.
    if (loaded_) evaluate(script);
    else pending_scripts_.push_back(std::move(script));
}

void GtkWebViewImpl::evaluate(const std::string& script) {
    // No callback is given, so results and script errors are never seen.
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkWebViewImpl::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Non-string messages, such as numbers or objects, are dropped; a null conversion becomes an
    // empty message.
    if (jsc_value_is_string(value) == FALSE) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    auto& view = *static_cast<GtkWebViewImpl*>(self);
    if (view.handler_) view.handler_(message);
}

gboolean GtkWebViewImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    auto& view = *static_cast<GtkWebViewImpl*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // The one navigation allowed is loading our own page.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Only the first request for about:blank is used; a second one, such as the page
            // reloading itself, is ignored like any other address.
            if (!view.page_requested_ && uri != nullptr && std::string_view(uri) == PAGE_URI) {
                view.page_requested_ = true;
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            // Returning TRUE tells WebKit the decision was made here.
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // Other decisions, such as responses, keep WebKit's default handling.
        default:
            return FALSE;
    }
}

gboolean GtkWebViewImpl::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Camera, microphone, location and every other permission are refused; TRUE marks the request
    // handled.
    webkit_permission_request_deny(request);
    return TRUE;
}

void GtkWebViewImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& view = *static_cast<GtkWebViewImpl*>(self);
    // Only the first finished load counts; later load events change nothing.
    if (event != WEBKIT_LOAD_FINISHED || view.loaded_) return;
    view.loaded_ = true;
    // Set here too, so every navigation after the first load is refused even if the allowing
    // branch never ran.
    view.page_requested_ = true;
    // Moving the queue out leaves it empty before the scripts run.
    auto scripts = std::move(view.pending_scripts_);
    view.pending_scripts_.clear();
    for (const auto& script : scripts) view.evaluate(script);
}

}  // namespace sorvantel::platform::gtk
