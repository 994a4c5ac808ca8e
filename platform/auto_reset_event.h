#pragma once
// An auto-reset event: set() wakes one wait; the signal is consumed by the waiter.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
    void set();
    // True when the event was signalled within the time-out (and is now reset).
    bool waitFor(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace platform
