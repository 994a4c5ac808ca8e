#pragma once
// The serial ports of this Windows machine, found without opening any of them
// (an open raises DTR, which can reset someone else's device or its line
// settings): the registry's HARDWARE\DEVICEMAP\SERIALCOMM names every port, and
// SetupAPI adds the friendly name, maker, service and USB ids where it has them.
// Windows only; Linux finds its ports in port_discovery.h.
#include <string>
#include <vector>

#include "serial/port_info.h"
#include "serial/port_listing.h"

namespace serial {

// Ordered by COM number (COM4 before COM12).
std::vector<SerialPortInfo> discoverSerialPorts();

// What a device name ("\\.\COM4", "COM4") stands for: Present when Windows knows
// the port, Missing otherwise.
PortLookup lookUpPort(const std::string& device);

// "\\.\COM4: USB Serial Port (COM4), USB 0403:6001, serial A1B2C3",
// "\\.\COM7: no such device".
std::string describePort(const std::string& device);

// The two sources on their own (for `vqr-setup ports` and the tests).
std::vector<std::string> serialCommPortNames();
std::vector<SetupApiPort> setupApiPorts();

} // namespace serial
