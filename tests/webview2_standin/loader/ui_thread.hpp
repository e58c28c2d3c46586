#pragma once

#include <functional>

#include <windows.h>

namespace sorvantel::standin {

// The thread that started the runtime, as WebView2 has it: every object must
// be used there, and every completion and event reaches it through its
// message queue, never inside the call that caused it.
class UiThread {
public:
    // On the calling thread; false when its window cannot be made.
    bool start();
    bool is_current() const { return GetCurrentThreadId() == thread_id_; }
    // Runs `task` on the thread once its messages are next dispatched; from any
    // thread. False when it cannot be queued.
    bool post(std::function<void()> task) const;

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
};

}  // namespace sorvantel::standin
