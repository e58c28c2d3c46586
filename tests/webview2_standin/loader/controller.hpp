#pragma once

#include "com_object.hpp"
#include "core_webview.hpp"
#include "platform/windows/webview2/webview2_raw.hpp"
#include "standin.hpp"

namespace sorvantel::standin {

using namespace platform::webview2::raw;

// Only the in-private flag is kept; the profile name members go through STANDIN_UNSUPPORTED.
class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions> {
public:
    STANDIN_UNSUPPORTED(get_ProfileName, LPWSTR*)
    STANDIN_UNSUPPORTED(put_ProfileName, LPCWSTR)
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(INT32* result) override {
        if (result == nullptr) return E_POINTER;
        *result = in_private_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(INT32 value) override {
        // Any nonzero value is stored as true, so reading it back gives TRUE or FALSE, not the
        // value that was put.
        in_private_ = value != FALSE;
        return S_OK;
    }

private:
    bool in_private_ = false;
};

// The view's host in the program's window; its bounds are recorded, and Close
// ends the view.
class Controller final : public ComObject<ICoreWebView2Controller> {
public:
    // make_object passes the view's initial reference to the ComPtr, so the controller is its
    // first owner.
    Controller() : view_(make_object<CoreWebView>()) {}

    STANDIN_UNSUPPORTED(get_IsVisible, INT32*)
    STANDIN_UNSUPPORTED(put_IsVisible, INT32)
    STANDIN_UNSUPPORTED(get_Bounds, ::tagRECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(::tagRECT bounds) override;
    STANDIN_UNSUPPORTED(get_ZoomFactor, double*)
    STANDIN_UNSUPPORTED(put_ZoomFactor, double)
    STANDIN_UNSUPPORTED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_ZoomFactorChanged, EventRegistrationToken)
    STANDIN_UNSUPPORTED(SetBoundsAndZoomFactor, ::tagRECT, double)
    STANDIN_UNSUPPORTED(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON)
    STANDIN_UNSUPPORTED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_MoveFocusRequested, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_GotFocus, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_LostFocus, EventRegistrationToken)
    STANDIN_UNSUPPORTED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*,
                        EventRegistrationToken*)
    STANDIN_UNSUPPORTED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    STANDIN_UNSUPPORTED(get_ParentWindow, void**)
    STANDIN_UNSUPPORTED(put_ParentWindow, void*)
    STANDIN_UNSUPPORTED(NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** result) override;

private:
    // Kept for the controller's whole life. Close does not release it; get_CoreWebView2 just stops
    // handing it out.
    Microsoft::WRL::ComPtr<CoreWebView> view_;
    bool closed_ = false;
};

}  // namespace sorvantel::standin
