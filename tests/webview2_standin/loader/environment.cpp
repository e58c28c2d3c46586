/*
 * Handles the program's requests for a controller: both entry points lead into create_controller,
 * which checks the calling thread and handler, and records the request together with a description
 * of the parent window. Only a real parent window gets a controller. The completion handler is
 * then invoked from the user-interface thread's queue, after the request call has returned S_OK.
 */
#include "environment.hpp"

#include <string>

#include "controller.hpp"

namespace sorvantel::standin {
namespace {

using Microsoft::WRL::ComPtr;

// What the runtime would see of the window it is to fill.
nlohmann::json describe_parent(HWND parent) {
    // An invalid handle yields only {"window": false}, so the request is still recorded before
    // create_controller rejects it.
    if (IsWindow(parent) == FALSE) return {{"window", false}};
    // GetWindowTextW copies at most 255 characters plus the terminator and returns the count
    // copied, so a longer title is recorded cut to its first 255 characters.
    std::wstring title(256, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(parent, title.data(), static_cast<int>(title.size()))));
    RECT client{};
    GetClientRect(parent, &client);
    return {{"window", true},
            {"title", utf8(title.c_str())},
            {"visible", IsWindowVisible(parent) != FALSE},
            {"width", client.right - client.left},
            {"height", client.bottom - client.top}};
}

}  // namespace

HRESULT Environment::CreateCoreWebView2Controller(void* parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    return create_controller(static_cast<HWND>(parent), nullptr, handler);
}

HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** result) {
    if (const HRESULT checked = Standin::instance().check_thread("CreateCoreWebView2ControllerOptions"); FAILED(checked))
        return checked;
    if (result == nullptr) return E_POINTER;
    *result = make_object<ControllerOptions>().Detach();
    return S_OK;
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(
    void* parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // A null options pointer is rejected here, before the thread check, so the call reports
    // E_INVALIDARG even off the user-interface thread and records nothing.
    if (options == nullptr) return E_INVALIDARG;
    return create_controller(static_cast<HWND>(parent), options, handler);
}

HRESULT Environment::create_controller(HWND parent, ICoreWebView2ControllerOptions* options,
                                       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (const HRESULT checked = Standin::instance().check_thread("CreateCoreWebView2Controller"); FAILED(checked))
        return checked;
    if (handler == nullptr) return E_POINTER;
    // Stays FALSE when no options were given or the getter leaves it unchanged, so in_private is
    // recorded as false in those cases.
    INT32 in_private = FALSE;
    if (options != nullptr) options->get_IsInPrivateModeEnabled(&in_private);
    Standin::instance().record("controller", {{"parent", describe_parent(parent)},
                                              {"with_options", options != nullptr},
                                              {"in_private", in_private != FALSE}});
    // The record is written before this test, so a request with a bad parent appears in the log,
    // returns E_INVALIDARG, and its handler is never called.
    if (IsWindow(parent) == FALSE) return E_INVALIDARG;
    // The handler is held inside the queued task so it outlives this call; it receives the new
    // controller only once the message loop runs the task.
    Standin::instance().post([keep = hold(handler)] {
        keep->Invoke(S_OK, make_object<Controller>().Get());
    });
    return S_OK;
}

}  // namespace sorvantel::standin
