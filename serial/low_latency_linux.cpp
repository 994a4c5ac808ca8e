/*
 * Reads the driver's serial_struct, changes one flag in it and writes it back, through a
 * replaceable pair of functions. The mutex guards that pair alone: it is copied out first, so no
 * ioctl runs under the lock.
 */
#include "serial/low_latency_linux.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>

namespace serial::low_latency {
namespace {

int realGet(int fd, serial_struct& info)
{
    return ::ioctl(fd, TIOCGSERIAL, &info) == 0 ? 0 : errno;
}

int realSet(int fd, const serial_struct& info)
{
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0 ? 0 : errno;
}

std::mutex& requestsMutex()
{
    static std::mutex mutex;
    return mutex;
}

DriverRequests& installed()
{
    static DriverRequests requests{realGet, realSet};
    return requests;
}

DriverRequests current()
{
    std::lock_guard lock(requestsMutex());
    return installed();
}

// Sets or clears the flag, keeping the rest of what the driver holds now.
// True when the driver took the change.
bool change(int fd, bool on)
{
    const DriverRequests driver = current();
    serial_struct info{};
    if (driver.get(fd, info) != 0)
        return false;
    const bool isOn = (info.flags & ASYNC_LOW_LATENCY) != 0;
    // A flag already as wanted is no change: request() then returns false, which tells the caller
    // not to call restore(), so a setting that was on before stays on.
    if (isOn == on)
        return false;
    if (on)
        info.flags |= ASYNC_LOW_LATENCY;
    else
        info.flags &= ~ASYNC_LOW_LATENCY;
    return driver.set(fd, info) == 0;
}

} // namespace

bool request(int fd)
{
    return change(fd, true);
}

void restore(int fd)
{
    change(fd, false);
}

void setDriverRequests(DriverRequests requests)
{
    std::lock_guard lock(requestsMutex());
    // Each null member falls back to the real ioctl on its own.
    installed() = {requests.get ? requests.get : realGet, requests.set ? requests.set : realSet};
}

} // namespace serial::low_latency
