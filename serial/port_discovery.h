#pragma once
// The serial ports of this machine, found without opening any of them: an open
// raises DTR, which can reset someone else's device or its line settings. One
// face on both platforms: sysfs and /dev on Linux (port_discovery_linux.cpp,
// whose fake-tree forms are in port_discovery_linux.h), the registry and
// SetupAPI on Windows (port_discovery_win32.cpp).
#include <string>
#include <vector>

#include "serial/port_info.h"

namespace serial {

// The serial devices present, with what the system tells of each. Linux: every
// tty with hardware behind it, ordered by name, numbers by value (ttyS2 before
// ttyS10). Windows: every port the registry names, by COM number (COM4 before
// COM12).
std::vector<SerialPortInfo> discoverSerialPorts();

// What a device path or name stands for ("/dev/ttyUSB0", a by-id link,
// "\\.\COM4", "COM4"): present, missing, or (Linux) a node without hardware.
PortLookup lookUpPort(const std::string& device);

// The device and what it is, for the port list's hints and `vqr-setup ports`:
// "/dev/ttyUSB0: FTDI FT232R USB UART, serial A1B2C3", "/dev/ttyS0: no serial
// hardware", "\\.\COM4: USB Serial Port (COM4), USB 0403:6001, serial A1B2C3",
// "\\.\COM7: no such device".
std::string describePort(const std::string& device);

} // namespace serial
