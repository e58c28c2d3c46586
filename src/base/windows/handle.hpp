#pragma once

// The owning handles of the Windows API, each with the call that frees it.

#include <memory>
#include <type_traits>

#include <windows.h>
#include <objbase.h>

namespace sorvantel::windows {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// A kernel object handle, closed when it goes.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Closes `handle` now, for callers that must know whether the close succeeded
// (a delayed write can still fail there); true when it did or there was none,
// else false with the error as the thread's last.
inline bool close_now(UniqueHandle& handle) {
    const HANDLE closing = handle.release();
    return closing == nullptr || ::CloseHandle(closing) != FALSE;
}

// A handle from a call that fails with INVALID_HANDLE_VALUE rather than null
// (CreateFileW), owned: a failure gives an empty one.
inline UniqueHandle file_handle(HANDLE handle) {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

template <typename Handle, auto free>
struct HandleFreer {
    void operator()(Handle handle) const {
        if (handle != nullptr) free(handle);
    }
};

// A handle given back with `free` when it goes.
template <typename Handle, auto free>
using UniqueFreed = std::unique_ptr<std::remove_pointer_t<Handle>, HandleFreer<Handle, free>>;

using UniqueIcon = UniqueFreed<HICON, &::DestroyIcon>;
using UniqueBitmap = UniqueFreed<HBITMAP, &::DeleteObject>;
using UniqueMenu = UniqueFreed<HMENU, &::DestroyMenu>;
using UniqueHook = UniqueFreed<HHOOK, &::UnhookWindowsHookEx>;
// Movable global memory, the form of clipboard data.
using UniqueGlobalMemory = UniqueFreed<HGLOBAL, &::GlobalFree>;
// The attribute list lives in memory of its caller's; this undoes its initialisation.
using UniqueAttributeList = UniqueFreed<LPPROC_THREAD_ATTRIBUTE_LIST, &::DeleteProcThreadAttributeList>;

// Memory the system allocated for what it hands back: LocalAlloc's (its
// messages, a SID as text) and COM's task memory (the shell's folder paths,
// the audio engine's formats, WebView2's strings).
template <typename T>
using UniqueLocalMemory = UniqueFreed<T*, &::LocalFree>;
template <typename T>
using UniqueCoTaskMemory = UniqueFreed<T*, &::CoTaskMemFree>;

}  // namespace sorvantel::windows
