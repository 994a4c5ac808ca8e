/*
 * Keeps a single flag under a mutex, so a set() before the wait is not lost, and two release one
 * wait.
 */
#include "platform/auto_reset_event.h"

namespace platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

} // namespace platform
