/*
 * Turns a std::function into a reference-counted COM object that implements a WebView2 handler
 * interface with a single Invoke method, so lambdas can go where WebView2 expects a handler.
 * make_callback returns it in a ComPtr that holds its only reference, and the object deletes
 * itself when Release brings the count to zero.
 */
#pragma once

#include <atomic>
#include <functional>
#include <new>

#include <windows.h>
#include <wrl/client.h>

namespace sorvantel::platform::webview2 {

// Only declared. The default argument is the type of Interface::Invoke, and the specialisation
// below splits that type into its parameter list.
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class ComCallback;

// A COM object of a WebView2 handler interface (one Invoke method) that calls
// a function. No exception leaves Invoke: WebView2 calls it across COM.
template <class Interface, class... Args>
class ComCallback<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    static Microsoft::WRL::ComPtr<Interface> make(Function function) {
        Microsoft::WRL::ComPtr<Interface> callback;
        // Attach adopts the starting count of 1 without adding another. A failed allocation gives
        // an empty ComPtr, which callers test.
        callback.Attach(new (std::nothrow) ComCallback(std::move(function)));
        return callback;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == __uuidof(Interface) || iid == __uuidof(IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    // The private constructor and destructor leave make and Release as the only ways to create and
    // destroy it.
    explicit ComCallback(Function function) : function_(std::move(function)) {}
    ~ComCallback() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

template <class Interface>
Microsoft::WRL::ComPtr<Interface> make_callback(typename ComCallback<Interface>::Function function) {
    return ComCallback<Interface>::make(std::move(function));
}

}  // namespace sorvantel::platform::webview2
