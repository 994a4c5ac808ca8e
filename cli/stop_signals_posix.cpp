#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <thread>

namespace cli {

static_assert(StopHangUp == SIGHUP && StopInterrupt == SIGINT && StopTerminate == SIGTERM);

namespace {

std::atomic<int> g_stopSignal{0};
std::atomic<bool> g_runEnded{false};
std::mutex g_lastWordsMutex;
std::function<std::string(int)> g_lastWords;

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGALRM);
    return set;
}

// Ends the process by the signal itself, so that a shell sees it as killed by it.
[[noreturn]] void EndBy(int sig)
{
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void WriteAll(int fd, const char* text, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void Say(const char* text)
{
    // Standard error may be closed or a pipe nobody reads any more: the text is
    // lost then, never the run (SIGPIPE is ignored).
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void TakeSignals()
{
    const sigset_t set = StopSet();
    for (;;) {
        int sig = 0;
        if (::sigwait(&set, &sig) != 0)
            continue;
        if (sig == SIGALRM) {
            // The stop's deadline passed: end by the signal that asked for it.
            EndBy(g_stopSignal.load());
        }
        int expected = 0;
        if (g_stopSignal.compare_exchange_strong(expected, sig)) {
            if (!g_runEnded.load()) {
                Say(StopNotice(sig));
                ::alarm(StopDeadlineSeconds);
            }
            continue;
        }
        // Asked twice: no more waiting for the display. The run's object still
        // goes out whole, so that a script learns how far it went.
        {
            const std::lock_guard<std::mutex> hold(g_lastWordsMutex);
            if (g_lastWords) {
                const std::string text = g_lastWords(sig);
                WriteAll(STDOUT_FILENO, text.data(), text.size());
            }
        }
        EndBy(sig);
    }
}

} // namespace

void InstallStopSignals()
{
    ::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) fails the write that passes it, as a full
    // disk does, rather than ending the run half-way through a set-up.
    ::signal(SIGXFSZ, SIG_IGN);
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // It waits for signals as long as the process lives.
    std::thread(TakeSignals).detach();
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

void RunEnded(int)
{
    g_runEnded.store(true);
}

} // namespace cli
