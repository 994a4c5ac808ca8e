#pragma once
// Standard-library dispatcher: the thread that calls processPending() is the
// user-interface thread. Used by the tests, the simulator program and the benchmarks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/ui_dispatcher.h"

namespace platform {

class StdDispatcher : public UiDispatcher {
public:
    ~StdDispatcher() override;

    void enqueue(std::shared_ptr<UiCall> call) override;
    void processPending() override;

    // Runs queued calls as they arrive until done() holds or the time-out passes.
    // done() is checked after each batch of calls, so it should depend on what they do.
    bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Waits until a call is queued, without running it; true when one is.
    bool waitQueued(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<UiCall>> queue_;
};

} // namespace platform
