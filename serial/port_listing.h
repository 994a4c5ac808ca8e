#pragma once
// The serial ports Windows knows, put together from what it says of them: the
// port names of the registry's HARDWARE\DEVICEMAP\SERIALCOMM, and SetupAPI's
// devices of the "Ports" and "Modem" classes (friendly name, maker, service,
// instance id with the USB ids). Only text is handled here, so it is the same on
// every platform; port_discovery_win32.cpp reads the system.
#include <cstdint>
#include <string>
#include <vector>

#include "serial/port_info.h"

namespace serial {

// What a device instance id says: "USB\VID_0403&PID_6001\A1B2C3" (a USB device
// with its serial number), "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000" (FTDI's own
// driver), "USB\VID_1A86&PID_7523&MI_00\6&2C3A1F&0&0000" (an interface: the last
// part is made up by Windows, no serial number).
struct InstanceIds {
    bool usb = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serialNumber;
};
InstanceIds parseInstanceId(const std::string& instanceId);

// One SetupAPI device with a port name.
struct SetupApiPort {
    std::string portName;     // "COM4", from the device's PortName value
    std::string friendlyName; // "USB Serial Port (COM4)"
    std::string manufacturer; // "FTDI"
    std::string service;      // "FTDIBUS", "usbser", "Serial"
    std::string instanceId;
};

// Every port SERIALCOMM names, with what SetupAPI adds where it has the port;
// ordered by COM number. A port that only SetupAPI knows is listed too.
std::vector<SerialPortInfo> mergePorts(const std::vector<std::string>& serialComm,
                                       const std::vector<SetupApiPort>& devices);

// The port name in a device name: "\\.\COM12" and "COM12" give "COM12" (upper case).
std::string portNameOf(const std::string& device);

// What a device name stands for among the ports present: Present, or Missing.
PortLookup findPort(const std::string& device, const std::vector<SerialPortInfo>& present);

} // namespace serial
