#pragma once
// Linux's discovery on a given tree: sysfs, /dev (with /dev/serial/by-id) and
// /proc, so that tests run on a fake tree laid out in a temporary directory and
// the open-failure explanation reads the same tree. The forms without a tree
// (port_discovery.h) read the roots in use, the real ones unless a test has
// put a fake tree in place.
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "serial/port_info.h"

namespace serial {

// Where the tool reads the system: sysfs, the device nodes and the process table.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
};

// The roots the window's port list and the open-failure explanation read by
// default: the real ones, unless a test has put a fake tree in place ({} restores them).
SystemRoots CurrentSystemRoots();
void SetSystemRoots(const SystemRoots& roots);

// Every tty that sysfs shows with a device behind it (/sys/class/tty/NAME/device)
// and that has hardware: a UART whose type is unknown (sysfs `type` 0, as the
// 8250 driver shows its unused ttyS nodes) counts as absent. Ordered by name,
// numbers by value (ttyS2 before ttyS10).
std::vector<SerialPortInfo> discoverSerialPorts(const std::string& sysRoot, const std::string& devRoot);

// Looks the path up (following a by-id link) without opening it.
PortLookup lookUpPort(const std::string& path, const SystemRoots& roots);

// The device path and what it is, for the port list's tool tips:
// "/dev/ttyUSB0: FTDI FT232R USB UART, serial A1B2C3", "/dev/ttyS0: no serial
// hardware", "/dev/ttyUSB3: no such device". A path that is a link names the
// node it leads to at the end.
std::string describePort(const std::string& path, const SystemRoots& roots);

}  // namespace serial
