#pragma once
// What a front end hears of an operation while it runs, on the operation's thread.
#include <string>

#include "operations/outcome.h"

namespace operations {

class OperationObserver {
public:
    virtual ~OperationObserver() = default;
    // A step begins ("Finding the display..."). Only the text: no pumping, no
    // waiting and no call back into the operation.
    virtual void OnStep(const std::string& text) = 0;
    // The operation's one outcome, while the port is still open: the window's
    // box is answered before the confirmation on the display is flushed and the
    // port closed. It may wait for the user.
    virtual void OnOutcome(const Outcome& outcome) = 0;
};

} // namespace operations
