#include "serial/port_shutdown.h"

#include <mutex>

namespace serial {

std::optional<IoStatus> ShutdownPort::stopReason(uint64_t generation) const
{
    if (closing())
        return IoStatus::Closed;
    if (gone())
        return IoStatus::Gone;
    if (purgedSince(generation))
        return IoStatus::Aborted;
    return std::nullopt;
}

void ShutdownPort::vanish()
{
    markGone();
    input_.close();
}

bool ShutdownPort::receiveEnded()
{
    if (closing())
        return true;
    if (!gone())
        return false;
    waitForClose();
    return true;
}

void ShutdownPort::waitForClose()
{
    while (!closing())
        awaitWake();
}

void ShutdownPort::shutdown()
{
    if (closing_.exchange(true))
        return;
    // Wake every wait first: the calls holding the device return, and only then
    // can it be closed.
    wakeWaits();
    input_.close();
    std::unique_lock lock(deviceLock_);
    closeDevice();
}

} // namespace serial
