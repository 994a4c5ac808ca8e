#pragma once
// The process-wide application object: which dispatcher is the user-interface
// thread's, pumping pending messages, and the fixed pauses of the protocol.
#include <memory>

#include "platform/ui_dispatcher.h"

namespace platform {

class Application {
public:
    // The dispatcher that new port objects notify; a StdDispatcher until set.
    static std::shared_ptr<UiDispatcher> dispatcher();
    static void setDispatcher(std::shared_ptr<UiDispatcher> dispatcher);
    // Runs what is waiting for the user-interface thread.
    static void ProcessMessages();
};

// A fixed pause of the given number of milliseconds, on the pause clock
// (platform/pause_clock.h): a sleep unless a dry run put a virtual clock in place.
void Sleep(int milliseconds);

// Sees every pause before it is taken, on the pausing thread (benchmarks sum the
// pauses the protocol asks for). nullptr removes it.
using SleepObserver = void (*)(int milliseconds);
void SetSleepObserver(SleepObserver observer);

} // namespace platform
