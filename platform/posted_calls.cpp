/*
 * Takes calls off the queue under the lock but runs or cancels them after releasing it, so a call
 * may itself post or close.
 */
#include "platform/posted_calls.h"

namespace platform {

PostedCalls::~PostedCalls()
{
    close();
}

void PostedCalls::runQueued()
{
    for (;;) {
        std::shared_ptr<UiCall> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                // Cleared under the lock that found the queue empty: a later post sees false and
                // wakes again, so none is stranded.
                wakePending_ = false;
                return;
            }
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            call->run();
        } catch (...) {
            // A notification handler's failure stays with it; the sender was released.
        }
    }
}

void PostedCalls::close()
{
    std::deque<std::shared_ptr<UiCall>> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(queue_);
    }
    for (auto& call : left)
        call->cancel();
}

} // namespace platform
