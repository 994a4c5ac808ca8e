#pragma once
// A serial device as discovery finds it, and how it is described to a
// technician; the same on every platform (port_discovery.h finds them on Linux,
// port_discovery_win32.h on Windows).
#include <cstdint>
#include <string>

namespace serial {

struct SerialPortInfo {
    std::string name;   // the kernel's name: "ttyUSB0", "ttyACM0", "ttyS0"; Windows: the port name "COM4"
    std::string node;   // the device node under the /dev root: "/dev/ttyUSB0"; Windows: "\\.\COM4"
    std::string driver; // "ftdi_sio", "cp210x", "ch341", "pl2303", "cdc_acm", "serial8250", ...; empty when sysfs names none
                        // Windows: the device's service ("FTDIBUS", "usbser", "Serial")
    bool usb = false;
    uint16_t vendorId = 0; // USB only
    uint16_t productId = 0;
    std::string manufacturer; // USB strings; empty when the device has none
    std::string product;
    std::string serialNumber;
    std::string friendlyName; // Windows: SetupAPI's name, "USB Serial Port (COM4)"; empty on Linux
    std::string instanceId;   // Windows: SetupAPI's device instance id; empty on Linux and where SetupAPI has none
    std::string byId;     // the /dev/serial/by-id/ link that points at the node; empty when there is none
    std::string uartType; // a UART of the serial core (ttyS, ttyAMA ...): "16550A"; empty otherwise
    bool hardware = true; // false: a UART node of unknown type, with nothing behind it
};

// What a device path stands for.
enum class PortPresence {
    Present,    // a serial device with hardware behind it
    NoHardware, // a UART node of unknown type: nothing behind it
    Missing,    // no such node, or sysfs has no such tty (an adapter not plugged in)
    NotSerial,  // a node that sysfs shows no serial device for (a pseudo-terminal, a console)
};

// What a device path stands for, as discovery found it.
struct PortLookup {
    PortPresence presence = PortPresence::Missing;
    std::string node; // the node the path leads to ("/dev/ttyUSB0" for a by-id link); empty when it leads nowhere
    SerialPortInfo info; // Present and NoHardware: what discovery says of it
};

// What a present device is: "FTDI FT232R USB UART, serial A1B2C3",
// "built-in serial port (16550A UART)".
std::string describeHardware(const SerialPortInfo& info);

// The device path and what it is: "/dev/ttyUSB0: FTDI FT232R USB UART, serial
// A1B2C3", "COM4: USB Serial Port (COM4)". A path that is a link names the node
// it leads to at the end.
std::string describePort(const std::string& path, const PortLookup& port);

} // namespace serial
