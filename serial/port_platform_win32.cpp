/*
 * Maps COM numbers to Windows device names, checks configured names by their text alone, and
 * passes opening on to the Win32 backend, reporting system error codes as int.
 */
#include "serial/port_platform.h"

#include <windows.h>

#include <cctype>

#include "serial/port_device.h"
#include "serial/win32_port.h"

namespace serial::port_platform {

int lastNamedPort()
{
    return 256;
}

std::string defaultDevicePath(int portNo)
{
    return "\\\\.\\COM" + std::to_string(portNo);
}

// "COM12" (any COM number, in any case), or a device name with the device
// namespace's prefix as it stands ("\\.\COM12").
bool usableDevicePath(const std::string& path)
{
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\"))
        return path.size() > 4;
    // Four to six characters leave room for one to three digits, COM1 to COM999.
    if (path.size() < 4 || path.size() > 6)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(path[i])) != "COM"[i])
            return false;
    for (size_t i = 3; i < path.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(path[i])))
            return false;
    // Refuses COM0 and leading zeros such as COM04.
    return path[3] != '0';
}

std::shared_ptr<PortDevice> openDevice(const std::string& path, int* error)
{
    uint32_t err = 0;
    auto port = openWin32Port(path, &err);
    // *error is written only on failure, and the caller may pass null.
    if (!port && error)
        *error = static_cast<int>(err);
    return port;
}

int noSuchPortError()
{
    return ERROR_FILE_NOT_FOUND;
}

int busyError()
{
    return ERROR_ACCESS_DENIED;
}

} // namespace serial::port_platform
