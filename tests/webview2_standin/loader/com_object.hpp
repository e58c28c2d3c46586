#pragma once

#include <atomic>
#include <tuple>
#include <utility>

#include <windows.h>
#include <wrl/client.h>

namespace sorvantel::standin {

// A COM object implementing `Interfaces` (each derived from IUnknown): one
// reference count, and QueryInterface answering for every one of them.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == __uuidof(IUnknown)) *object = static_cast<IUnknown*>(static_cast<First*>(this));
        else (void)((iid == __uuidof(Interfaces) && (*object = static_cast<Interfaces*>(this), true)) || ...);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    std::atomic<ULONG> references_{1};
};

// A new object, owned by the pointer.
template <class Object, class... Args>
Microsoft::WRL::ComPtr<Object> make_object(Args&&... args) {
    Microsoft::WRL::ComPtr<Object> object;
    object.Attach(new Object(std::forward<Args>(args)...));
    return object;
}

// Another reference to an object the caller gave, for a completion that comes later.
template <class Interface>
Microsoft::WRL::ComPtr<Interface> hold(Interface* object) {
    return Microsoft::WRL::ComPtr<Interface>(object);
}

}  // namespace sorvantel::standin
