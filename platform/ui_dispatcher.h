#pragma once
// The user-interface thread's queue of work from other threads. The standard
// library implementation serves tests and console tools; the window supplies a Qt one.
#include <memory>

#include "platform/ui_call.h"

namespace platform {

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;

    // Any thread: queue a call for the user-interface thread (first in, first out).
    virtual void enqueue(std::shared_ptr<UiCall> call) = 0;
    // User-interface thread: run everything that is waiting, then return.
    virtual void processPending() = 0;
};

} // namespace platform
