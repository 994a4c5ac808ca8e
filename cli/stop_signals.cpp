/*
 * Keeps the first stop signal in one atomic, which the handler sets and StopSignal polls; a later
 * signal ends the process by its default action.
 */
#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace cli {
namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written inside a signal handler");

void OnStopSignal(int sig)
{
    int expected = 0;
    // SIGTERM after SIGINT fails the exchange; raised again, it stays blocked until the handler
    // returns.
    if (!g_stopSignal.compare_exchange_strong(expected, sig)) {
        // Asked twice: no more waiting for the display.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

} // namespace

void InstallStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int StopSignal()
{
    return g_stopSignal.load();
}

} // namespace cli
