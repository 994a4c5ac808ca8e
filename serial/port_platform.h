#pragma once
// What a port name means on this platform, and how its device is opened. One
// file per platform: port_platform_posix.cpp (ttys), port_platform_win32.cpp
// (Windows COM ports). The port table is the only user.
#include <memory>
#include <string>

namespace serial {

class PortDevice;

namespace port_platform {

// The last COM number the platform names by itself.
int lastNamedPort();
// The device COMn stands for unless the settings file says otherwise.
std::string defaultDevicePath(int portNo);
// Whether a [Ports] entry names a device this platform can open.
bool usableDevicePath(const std::string& path);
// Opens the device exclusively; nullptr with the system's error number in *error.
std::shared_ptr<PortDevice> openDevice(const std::string& path, int* error);

// The error numbers the port table itself reports, in this platform's terms.
int noSuchPortError(); // a number outside COM1 to lastNamedPort()
int busyError();       // a virtual line already open

} // namespace port_platform
} // namespace serial
