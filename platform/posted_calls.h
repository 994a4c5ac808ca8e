#pragma once
// The queue behind a toolkit's user-interface dispatcher: calls posted from any
// thread, run on the user-interface thread first in, first out. The toolkit
// supplies only the wake-up (a posted event or message) that makes its thread
// call runQueued(); at most one wake-up is on its way at a time.
#include <deque>
#include <memory>
#include <mutex>

#include "platform/ui_call.h"

namespace platform {

class PostedCalls {
public:
    PostedCalls() = default;
    // Cancels what is still queued.
    ~PostedCalls();
    PostedCalls(const PostedCalls&) = delete;
    PostedCalls& operator=(const PostedCalls&) = delete;

    // Any thread: queues the call, and when no wake-up is on its way calls
    // wake() with the queue's lock held, so that what wake() posts to cannot be
    // taken away by close() meanwhile. After close() the call is cancelled instead.
    template <class Wake>
    void post(std::shared_ptr<UiCall> call, Wake&& wake)
    {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            call->cancel();
            return;
        }
        queue_.push_back(std::move(call));
        if (!wakePending_) {
            wakePending_ = true;
            wake();
        }
    }

    // User-interface thread: runs every queued call, those posted meanwhile
    // too, then returns; the next post wakes again. A call that throws does not
    // stop the rest (its sender was released when it ended).
    void runQueued();

    // Refuses every later post and cancels what is queued, releasing the
    // senders that wait. Once it returns no wake() runs any more, so the
    // toolkit may take away what wake() posts to.
    void close();

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<UiCall>> queue_;
    bool wakePending_ = false; // a wake-up is on its way to the user-interface thread
    bool closed_ = false;
};

} // namespace platform
