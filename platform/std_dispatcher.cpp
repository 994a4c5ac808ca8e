/*
 * Queues calls under a mutex and runs them in order on the thread that pumps. The lock is released
 * before each call, so a call may enqueue another, which the same pump also runs.
 */
#include "platform/std_dispatcher.h"

namespace platform {

StdDispatcher::~StdDispatcher()
{
    std::deque<std::shared_ptr<UiCall>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (auto& call : left)
        call->cancel();
}

void StdDispatcher::enqueue(std::shared_ptr<UiCall> call)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
    }
    queued_.notify_all();
}

void StdDispatcher::processPending()
{
    for (;;) {
        std::shared_ptr<UiCall> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception from the call ends the pump; the calls behind it stay queued for the next
        // one.
        call->run();
    }
}

bool StdDispatcher::waitQueued(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return queued_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

bool StdDispatcher::processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // One deadline covers all rounds, so arriving calls do not restart the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processPending();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        if (!queued_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
            lock.unlock();
            // A call queued just after the wait gave up still runs before the last check.
            processPending();
            return done();
        }
    }
}

} // namespace platform
