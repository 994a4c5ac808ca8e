#pragma once
// Worker threads that free themselves when their body returns. The process keeps
// count of them so that it can wait for the last one at exit, and tests can see
// that none was left behind.
#include <chrono>
#include <functional>

namespace platform {

// Starts a detached worker. Throws std::system_error when no thread can be created.
void StartWorker(std::function<void()> body);
// Waits until every worker has ended, at most the time-out; true when none is left.
bool WaitWorkersEnded(std::chrono::milliseconds timeout);

} // namespace platform
