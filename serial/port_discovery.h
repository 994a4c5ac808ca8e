#pragma once
// The serial devices of this machine, found from sysfs without opening any of
// them: an open raises DTR, which can reset someone else's device or its line
// settings. The trees are handed in, so that tests run on a fake sysfs and /dev
// laid out in a temporary directory.
#include <cstdint>
#include <string>
#include <vector>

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

struct SerialPortInfo {
    std::string name;   // the kernel's name: "ttyUSB0", "ttyACM0", "ttyS0"
    std::string node;   // the device node under the /dev root: "/dev/ttyUSB0"
    std::string driver; // "ftdi_sio", "cp210x", "ch341", "pl2303", "cdc_acm", "serial8250", ...; empty when sysfs names none
    bool usb = false;
    uint16_t vendorId = 0; // USB only
    uint16_t productId = 0;
    std::string manufacturer; // USB strings; empty when the device has none
    std::string product;
    std::string serialNumber;
    std::string byId;     // the /dev/serial/by-id/ link that points at the node; empty when there is none
    std::string uartType; // a UART of the serial core (ttyS, ttyAMA ...): "16550A"; empty otherwise
    bool hardware = true; // false: a UART node of unknown type, with nothing behind it
};

// Every tty that sysfs shows with a device behind it (/sys/class/tty/NAME/device)
// and that has hardware: a UART whose type is unknown (sysfs `type` 0, as the
// 8250 driver shows its unused ttyS nodes) counts as absent. Ordered by name,
// numbers by value (ttyS2 before ttyS10).
std::vector<SerialPortInfo> discoverSerialPorts(const std::string& sysRoot = "/sys",
                                                const std::string& devRoot = "/dev");

// What a device path stands for.
enum class PortPresence {
    Present,    // a serial device with hardware behind it
    NoHardware, // a UART node of unknown type: nothing behind it
    Missing,    // no such node, or sysfs has no such tty (an adapter not plugged in)
    NotSerial,  // a node that sysfs shows no serial device for (a pseudo-terminal, a console)
};

struct PortLookup {
    PortPresence presence = PortPresence::Missing;
    std::string node; // the node the path leads to ("/dev/ttyUSB0" for a by-id link); empty when it leads nowhere
    SerialPortInfo info; // Present and NoHardware: what sysfs says of it
};

// Looks the path up (following a by-id link) without opening it.
PortLookup lookUpPort(const std::string& path, const SystemRoots& roots);

// What a present device is: "FTDI FT232R USB UART, serial A1B2C3",
// "built-in serial port (16550A UART)".
std::string describeHardware(const SerialPortInfo& info);

// The device path and what it is, for the port list's tool tips:
// "/dev/ttyUSB0: FTDI FT232R USB UART, serial A1B2C3", "/dev/ttyS0: no serial
// hardware", "/dev/ttyUSB3: no such device". A path that is a link names the
// node it leads to at the end.
std::string describePort(const std::string& path, const SystemRoots& roots = CurrentSystemRoots());
// The same for a path already looked up.
std::string describePort(const std::string& path, const PortLookup& port);

} // namespace serial
