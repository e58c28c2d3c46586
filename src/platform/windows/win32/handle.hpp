#pragma once

#include <memory>
#include <type_traits>

#include <windows.h>

namespace sorvantel::platform::win32 {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// A kernel object handle, closed when it goes.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

template <typename Handle, auto free>
struct HandleFreer {
    void operator()(Handle handle) const {
        if (handle != nullptr) free(handle);
    }
};

// A handle of the window or drawing system, given back with `free` when it goes.
template <typename Handle, auto free>
using UniqueFreed = std::unique_ptr<std::remove_pointer_t<Handle>, HandleFreer<Handle, free>>;

}  // namespace sorvantel::platform::win32
