#include "platform/worker_thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int live = 0;
};

// At exit, give workers that are still ending (a port closed just before) the
// chance to finish instead of tearing them down mid-way.
struct ExitWait {
    Registry& reg;
    ~ExitWait()
    {
        std::unique_lock lock(reg.mutex);
        reg.ended.wait_for(lock, std::chrono::seconds(3), [this] { return reg.live == 0; });
    }
};

Registry& registry()
{
    // Never destroyed: a worker that is still running after the wait at exit
    // (its port was never closed) must find its registry intact.
    static Registry* instance = new Registry;
    static ExitWait waitAtExit{*instance};
    return *instance;
}

} // namespace

void StartWorker(std::function<void()> body)
{
    Registry& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        ++reg.live;
    }
    try {
        std::thread([&reg, body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {
            }
            body = nullptr; // release what the body held before counting the worker out
            std::lock_guard lock(reg.mutex);
            --reg.live;
            reg.ended.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(reg.mutex);
        --reg.live;
        throw;
    }
}

bool WaitWorkersEnded(std::chrono::milliseconds timeout)
{
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    return reg.ended.wait_for(lock, timeout, [&reg] { return reg.live == 0; });
}

} // namespace platform
