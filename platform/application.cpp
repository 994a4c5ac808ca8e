/*
 * Keeps the process-wide dispatcher behind a mutex and the pause observer in an atomic, so that
 * threads can read and replace both.
 */
#include "platform/application.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/pause_clock.h"
#include "platform/std_dispatcher.h"

namespace platform {
namespace {
std::mutex g_mutex;
std::shared_ptr<UiDispatcher> g_dispatcher;
std::atomic<SleepObserver> g_sleepObserver{nullptr};
} // namespace

std::shared_ptr<UiDispatcher> Application::dispatcher()
{
    std::lock_guard lock(g_mutex);
    // Setting a null dispatcher therefore makes the next call here create a new one.
    if (!g_dispatcher)
        g_dispatcher = std::make_shared<StdDispatcher>();
    return g_dispatcher;
}

void Application::setDispatcher(std::shared_ptr<UiDispatcher> dispatcher)
{
    std::lock_guard lock(g_mutex);
    g_dispatcher = std::move(dispatcher);
}

void Application::ProcessMessages()
{
    // The lock is already released when the calls run, so a call may use dispatcher() or
    // setDispatcher() itself.
    dispatcher()->processPending();
}

void SetSleepObserver(SleepObserver observer)
{
    g_sleepObserver.store(observer);
}

void Sleep(int milliseconds)
{
    if (SleepObserver observer = g_sleepObserver.load())
        observer(milliseconds);
    PauseFor(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
