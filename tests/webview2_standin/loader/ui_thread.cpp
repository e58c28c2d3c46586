/*
 * Gives the thread that calls start a hidden message-only window whose procedure runs queued
 * tasks. post works from any thread: it puts the task on the heap and sends its pointer in a
 * private message, and the window procedure runs the task when that thread's message loop
 * dispatches the message. start must be called on the user-interface thread before anything is
 * posted.
 */
#include "ui_thread.hpp"

#include <memory>

namespace sorvantel::standin {
namespace {

constexpr const wchar_t* WINDOW_CLASS = L"Sorvantel.WebView2Standin";
constexpr UINT TASK_MESSAGE = WM_APP + 7;

}  // namespace

bool UiThread::start() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS;
    // Accepting ERROR_CLASS_ALREADY_EXISTS allows a later start in the same process to reuse the
    // registered class.
    if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    window_ = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
    // The thread id is recorded even when the window could not be made; the return value reports
    // that failure.
    thread_id_ = GetCurrentThreadId();
    return window_ != nullptr;
}

bool UiThread::post(std::function<void()> task) const {
    auto queued = std::make_unique<std::function<void()>>(std::move(task));
    // Ownership of the task is given up only after PostMessageW succeeds; when it fails, queued
    // still frees the task.
    if (PostMessageW(window_, TASK_MESSAGE, 0, reinterpret_cast<LPARAM>(queued.get())) == FALSE) return false;
    (void)queued.release();
    return true;
}

LRESULT CALLBACK UiThread::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != TASK_MESSAGE) return DefWindowProcW(window, message, wparam, lparam);
    // Ownership is taken back, so the task is freed after it runs, even when it throws.
    const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    try {
        (*task)();
    } catch (...) {
        // A task's failure must not cross the program's message loop.
    }
    return 0;
}

}  // namespace sorvantel::standin
