/*
 * Takes a call from Pending through Running to Done, or straight to Cancelled, under one mutex.
 * Whichever of run() and cancel() first finds it Pending decides; the other then does nothing.
 */
#include "platform/ui_call.h"

#include <utility>

namespace platform {

UiCall::UiCall(std::function<void()> fn) : fn_(std::move(fn)) {}

void UiCall::run()
{
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Pending)
            return;
        state_ = State::Running;
        fn = std::move(fn_);
    }
    try {
        fn();
    } catch (...) {
        // A handler's failure must not leave the sender waiting.
        {
            std::lock_guard lock(mutex_);
            // Work that threw also counts as run, so wait() returns true for it.
            state_ = State::Done;
        }
        changed_.notify_all();
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = State::Done;
    }
    changed_.notify_all();
}

void UiCall::cancel()
{
    // Declared outside the locked block, so what the work captured is destroyed after the mutex is
    // released.
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Pending)
            return;
        state_ = State::Cancelled;
        dropped = std::move(fn_);
    }
    changed_.notify_all();
}

bool UiCall::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ == State::Done || state_ == State::Cancelled; });
    return state_ == State::Done;
}

} // namespace platform
