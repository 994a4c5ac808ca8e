#pragma once
// The serial devices of this machine, found from sysfs without opening any of
// them: an open raises DTR, which can reset someone else's device or its line
// settings. The trees are handed in, so that tests run on a fake sysfs and /dev
// laid out in a temporary directory.
#include <string>
#include <vector>

#include "serial/port_info.h"

namespace serial {

// Linux only; Windows finds its ports in port_discovery_win32.h.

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
std::vector<SerialPortInfo> discoverSerialPorts(const std::string& sysRoot = "/sys",
                                                const std::string& devRoot = "/dev");

// Looks the path up (following a by-id link) without opening it.
PortLookup lookUpPort(const std::string& path, const SystemRoots& roots);

// The device path and what it is, for the port list's tool tips:
// "/dev/ttyUSB0: FTDI FT232R USB UART, serial A1B2C3", "/dev/ttyS0: no serial
// hardware", "/dev/ttyUSB3: no such device". A path that is a link names the
// node it leads to at the end.
std::string describePort(const std::string& path, const SystemRoots& roots = CurrentSystemRoots());

}  // namespace serial
