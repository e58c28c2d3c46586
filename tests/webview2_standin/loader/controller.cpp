/*
 * Each Controller method first checks the calling thread through Standin and returns that failure
 * unchanged. put_Bounds records the rectangle's four edges. Close ends the view once. After that,
 * the view getter reports success with a null view.
 */
#include "controller.hpp"

namespace sorvantel::standin {

HRESULT Controller::put_Bounds(::tagRECT bounds) {
    if (const HRESULT checked = Standin::instance().check_thread("put_Bounds"); FAILED(checked)) return checked;
    Standin::instance().record(
        "bounds", {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
    return S_OK;
}

HRESULT Controller::Close() {
    if (const HRESULT checked = Standin::instance().check_thread("Close"); FAILED(checked)) return checked;
    // A second Close succeeds but does not close the view or record again.
    if (closed_) return S_OK;
    closed_ = true;
    view_->close();
    Standin::instance().record("closed");
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** result) {
    if (const HRESULT checked = Standin::instance().check_thread("get_CoreWebView2"); FAILED(checked)) return checked;
    if (result == nullptr) return E_POINTER;
    if (closed_) {
        *result = nullptr;
        return S_OK;
    }
    // CopyTo adds a reference that the caller owns.
    return view_.CopyTo(result);
}

}  // namespace sorvantel::standin
