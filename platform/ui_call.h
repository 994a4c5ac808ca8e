#pragma once
// One piece of work handed to the user-interface thread. The sender may wait for
// it; whoever drops the call (a closed channel, a dispatcher going away) cancels it,
// so a waiting worker is always released.
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class UiCall {
public:
    explicit UiCall(std::function<void()> fn);

    // User-interface thread: runs the work unless it was cancelled first.
    void run();
    // Any thread: a call that has not started is dropped; a running one finishes.
    void cancel();
    // Sender: blocks until the call has run or was dropped; true when it ran.
    bool wait();

private:
    enum class State { Pending, Running, Done, Cancelled };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Pending;
    std::function<void()> fn_;
};

} // namespace platform
