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

}  // namespace sorvantel::platform::win32
