/*
 * Maps COM numbers to tty device paths and passes opening on to the termios backend, reporting
 * errors as errno values.
 */
#include "serial/port_platform.h"

#include <cerrno>

#include "serial/port_device.h"
#include "serial/termios_port.h"

namespace serial::port_platform {

int lastNamedPort()
{
    return 9;
}

std::string defaultDevicePath(int portNo)
{
    // COM numbers start at 1 and ttyS nodes at 0, so COM1 gives /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(portNo - 1);
}

bool usableDevicePath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // Unsigned, so that UTF-8 bytes above 0x7F are not taken for negative values and refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::shared_ptr<PortDevice> openDevice(const std::string& path, int* error)
{
    return openTermiosPort(path, error);
}

int noSuchPortError()
{
    return ENODEV;
}

int busyError()
{
    return EBUSY;
}

} // namespace serial::port_platform
