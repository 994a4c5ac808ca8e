// The console's control events on Windows. The system calls the handler in a
// thread of its own for each event.
//   Ctrl-C, Ctrl-Break      a stop, as Ctrl-C on Linux (exit status 130); the
//                           second ends the program at once
//   the console's close     a hang-up (129). Windows ends the process about
//   logoff, shutdown        5 seconds after the handler is called (termination,
//                           143), so the handler waits for the run to end within
//                           that time and then ends the process with the run's
//                           own status.
#include "cli/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace cli {
namespace {

std::atomic<int> g_stopSignal{0};
std::atomic<bool> g_runEnded{false};
std::atomic<int> g_runStatus{0};
std::mutex g_lastWordsMutex;
std::function<std::string(int)> g_lastWords;
// Set once the run has ended: the close handler waits for it.
HANDLE g_runEndedEvent = nullptr;

// Windows gives a handler of a console's close about 5 seconds; this leaves
// some for the end of the process.
constexpr DWORD CloseWaitMs = 4500;

void Say(const char* text)
{
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(err, text, static_cast<DWORD>(std::char_traits<char>::length(text)), &written, nullptr);
}

[[noreturn]] void EndWith(int status)
{
    ::ExitProcess(static_cast<UINT>(status));
}

void StartDeadline()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(StopDeadlineSeconds));
        EndWith(128 + g_stopSignal.load());
    }).detach();
}

int StopFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return StopInterrupt;
    case CTRL_CLOSE_EVENT: return StopHangUp;
    default: return StopTerminate;
    }
}

BOOL WINAPI OnControl(DWORD event)
{
    const int sig = StopFor(event);
    int expected = 0;
    if (g_stopSignal.compare_exchange_strong(expected, sig)) {
        if (!g_runEnded.load()) {
            Say(StopNotice(sig));
            StartDeadline();
        }
    } else if (sig == StopInterrupt) {
        // Asked twice: no more waiting for the display. The run's object still
        // goes out whole, so that a script learns how far it went.
        {
            const std::lock_guard<std::mutex> hold(g_lastWordsMutex);
            const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
            if (g_lastWords && out != nullptr && out != INVALID_HANDLE_VALUE) {
                const std::string text = g_lastWords(StopInterrupt);
                DWORD written = 0;
                ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            }
        }
        EndWith(128 + g_stopSignal.load());
    }
    if (sig == StopInterrupt)
        return TRUE; // the process goes on to the command boundary
    // The process ends when this returns: wait for the run, then end it with
    // the run's status (an interrupted run's is 129 or 143).
    if (::WaitForSingleObject(g_runEndedEvent, CloseWaitMs) == WAIT_OBJECT_0)
        EndWith(g_runStatus.load());
    EndWith(128 + g_stopSignal.load());
}

} // namespace

void InstallStopSignals()
{
    g_runEndedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void OnSecondStop(std::function<std::string(int)> lastWords)
{
    const std::lock_guard<std::mutex> hold(g_lastWordsMutex);
    g_lastWords = std::move(lastWords);
}

int StopSignal()
{
    return g_stopSignal.load();
}

void RunEnded(int status)
{
    g_runStatus.store(status);
    g_runEnded.store(true);
    if (g_runEndedEvent != nullptr)
        ::SetEvent(g_runEndedEvent);
}

} // namespace cli
