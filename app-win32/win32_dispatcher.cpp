/*
 * Carries calls from other threads to the thread that made the dispatcher. enqueue puts a call in
 * calls_ and posts WakeMessage to a hidden receiver window; whichever loop dispatches that message
 * reaches Proc, which finds the dispatcher through the window's user data and runs the queue.
 * processPending does the same from inside a long handler, filtering input for busyWindow_ on the
 * way.
 */
#include "app-win32/win32_dispatcher.h"

#include "platform/ui_call.h"

namespace win32app {
namespace {
constexpr UINT WakeMessage = WM_APP + 1;
constexpr const wchar_t* ReceiverClass = L"VQRCustomizeDispatcher";
} // namespace

bool IsUserInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) || message == WM_NCXBUTTONDOWN ||
           message == WM_NCXBUTTONUP || message == WM_NCXBUTTONDBLCLK || message == WM_INPUT ||
           message == WM_MOUSEHOVER || message == WM_MOUSELEAVE || message == WM_CONTEXTMENU ||
           (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST) ||
           (message >= WM_IME_SETCONTEXT && message <= WM_IME_KEYUP);
}

Win32Dispatcher::Win32Dispatcher()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = ReceiverClass;
    RegisterClassW(&wc); // fails harmlessly when registered already
    receiver_ = CreateWindowExW(0, ReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (receiver_)
        SetWindowLongPtrW(receiver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
        calls_.close(); // nothing could wake this thread: every call is dropped
}

Win32Dispatcher::~Win32Dispatcher()
{
    shutdown();
}

LRESULT CALLBACK Win32Dispatcher::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WakeMessage) {
        if (auto* self = reinterpret_cast<Win32Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            self->calls_.runQueued();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// DestroyWindow works only on the thread that created the window. A second run, as from the
// destructor after an explicit call, finds receiver_ null and skips the window.
void Win32Dispatcher::shutdown()
{
    calls_.close();
    // No wake-up is posted any more; one still on its way finds no receiver.
    if (receiver_) {
        SetWindowLongPtrW(receiver_, GWLP_USERDATA, 0);
        DestroyWindow(receiver_);
        receiver_ = nullptr;
    }
}

void Win32Dispatcher::enqueue(std::shared_ptr<platform::UiCall> call)
{
    calls_.post(std::move(call), [this] { PostMessageW(receiver_, WakeMessage, 0, 0); });
}

void Win32Dispatcher::processPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // PeekMessageW has taken WM_QUIT off the queue, so it is posted again with its exit
            // code. Without the break this loop would fetch it again forever.
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the message loop
            break;
        }
        // A WM_CLOSE posted here is not user input, so a later pass of this loop dispatches it.
        if (busyWindow_ && IsUserInput(msg.message) &&
            (msg.hwnd == busyWindow_ || IsChild(busyWindow_, msg.hwnd))) {
            // The frame's close button and Alt+F4 still ask for the close, which
            // the window notes for when the operation ends.
            if ((msg.message == WM_NCLBUTTONDOWN && msg.wParam == HTCLOSE && msg.hwnd == busyWindow_) ||
                (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4))
                PostMessageW(busyWindow_, WM_CLOSE, 0, 0);
            // Skipped before TranslateMessage, so a refused key press yields no WM_CHAR either.
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Runs calls still queued when the loop ends, even after WM_QUIT broke it off.
    calls_.runQueued();
}

} // namespace win32app
