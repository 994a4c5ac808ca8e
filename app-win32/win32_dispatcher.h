#pragma once
// The user-interface dispatcher of the Win32 window: work queued from a worker
// thread runs on the window's thread, either from the message loop (a message-only
// window is woken by a posted message) or while a handler pumps pending
// messages. While the window is busy the pump dispatches no input to the
// window's controls: painting, timers, sent messages and a close still come.
#include <memory>

#include <windows.h>

#include "platform/posted_calls.h"
#include "platform/ui_dispatcher.h"

namespace win32app {

class Win32Dispatcher : public platform::UiDispatcher {
public:
    // Create on the window's thread.
    Win32Dispatcher();
    ~Win32Dispatcher() override;

    void enqueue(std::shared_ptr<platform::UiCall> call) override;
    // Window's thread: dispatches the pending messages (refusing the busy window's
    // input) and runs every queued call, then returns.
    void processPending() override;
    // Drops what is queued and every later call. Call on the window's thread.
    void shutdown();

    // While set, input addressed to this window or its children is dropped by processPending.
    void setBusyWindow(HWND window) { busyWindow_ = window; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    platform::PostedCalls calls_;
    // Read by the wake-up under calls_' lock; destroyed only once calls_ is closed.
    HWND receiver_ = nullptr;
    HWND busyWindow_ = nullptr; // window's thread only
};

// Input that a person gives a window: keys, mouse, its frame's mouse.
bool IsUserInput(UINT message);

} // namespace win32app
