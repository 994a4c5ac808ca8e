/*
 * Joins two lists of Windows ports into one sorted list without duplicates, and looks names up in
 * it. Names from either list, and the name being looked up, pass through the same normalisation,
 * so they can be compared as plain strings. The USB ids and serial number come from parsing the
 * instance id's text. Everything works on its arguments alone, with no shared state and no system
 * calls.
 */
#include "serial/port_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace serial {
namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The four hex digits after key ("VID_") in text, if they are there.
bool hexAfter(const std::string& text, const std::string& key, uint16_t& out)
{
    const size_t at = text.find(key);
    // The length check guarantees four characters after the key; a key too near the end is refused
    // rather than read short.
    if (at == std::string::npos || at + key.size() + 4 > text.size())
        return false;
    const std::string digits = text.substr(at + key.size(), 4);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    out = static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// COM4 before COM12; names without a number after those with one.
long comNumber(const std::string& name)
{
    const std::string u = upper(name);
    // At most five digits pass, so strtol cannot overflow a 32-bit long and any real number stays
    // below the 1L << 30 given to other names.
    if (!u.starts_with("COM") || u.size() == 3 || u.size() > 8)
        return 1L << 30;
    for (size_t i = 3; i < u.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(u[i])))
            return 1L << 30;
    return std::strtol(u.c_str() + 3, nullptr, 10);
}

} // namespace

InstanceIds parseInstanceId(const std::string& instanceId)
{
    InstanceIds ids;
    const std::string id = upper(instanceId);
    const size_t first = id.find('\\');
    const std::string bus = id.substr(0, first);
    if ((bus != "USB" && bus != "FTDIBUS") || first == std::string::npos)
        return ids;
    // The vendor id may already be written when the product id fails to parse, so the ids count
    // only when usb is true.
    if (!hexAfter(id, "VID_", ids.vendorId) || !hexAfter(id, "PID_", ids.productId))
        return ids;
    ids.usb = true;
    const size_t second = id.find('\\', first + 1);
    // The search ran on the upper-case copy but the text is cut from the original, so a serial
    // number keeps its case. The offsets agree because upper() changes bytes in place.
    const std::string device = instanceId.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                           : second - first - 1);
    if (bus == "FTDIBUS") {
        // VID_0403+PID_6001+A1B2C3A: the chip's serial number and the port's letter.
        const size_t plus = device.rfind('+');
        // The last plus must come after the product id to start a serial number. In
        // VID_0403+PID_6001+A1B2C3A it is at 17 and PID_ at 9, giving A1B2C3A; without the last
        // part the plus is at 8 and the serial number stays empty.
        if (plus != std::string::npos && plus > device.find("PID_"))
            ids.serialNumber = device.substr(plus + 1);
        return ids;
    }
    // The last part is the device's serial number, unless Windows made it up
    // (an interface of a composite device, or a device without one: it holds '&').
    if (second != std::string::npos && device.find("&MI_") == std::string::npos) {
        const std::string last = instanceId.substr(second + 1);
        if (!last.empty() && last.find('&') == std::string::npos && last.find('\\') == std::string::npos)
            ids.serialNumber = last;
    }
    return ids;
}

std::string portNameOf(const std::string& device)
{
    std::string name = device;
    if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\"))
        name = name.substr(4);
    return upper(name);
}

std::vector<SerialPortInfo> mergePorts(const std::vector<std::string>& serialComm,
                                       const std::vector<SetupApiPort>& devices)
{
    std::vector<std::string> names;
    for (const std::string& n : serialComm)
        names.push_back(portNameOf(n));
    for (const SetupApiPort& d : devices)
        if (!d.portName.empty())
            names.push_back(portNameOf(d.portName));
    // The fallback to text order gives names with equal numbers a fixed order and puts identical
    // names side by side, which unique() below relies on to drop a port named by both sources.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const long na = comNumber(a), nb = comNumber(b);
        return na != nb ? na < nb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<SerialPortInfo> ports;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        SerialPortInfo info;
        info.name = name;
        info.node = "\\\\.\\" + name;
        // The first device with this name wins, so the order of the devices matters when two share
        // a port name. Without a match the port is still listed, with only its name and node
        // filled in.
        for (const SetupApiPort& d : devices) {
            if (portNameOf(d.portName) != name)
                continue;
            const InstanceIds ids = parseInstanceId(d.instanceId);
            info.friendlyName = d.friendlyName;
            info.instanceId = d.instanceId;
            info.manufacturer = d.manufacturer;
            info.driver = d.service;
            info.usb = ids.usb;
            info.vendorId = ids.vendorId;
            info.productId = ids.productId;
            info.serialNumber = ids.serialNumber;
            break;
        }
        ports.push_back(std::move(info));
    }
    return ports;
}

PortLookup findPort(const std::string& device, const std::vector<SerialPortInfo>& present)
{
    PortLookup out;
    const std::string name = portNameOf(device);
    out.info.name = name;
    for (const SerialPortInfo& info : present)
        if (info.name == name) {
            out.presence = PortPresence::Present;
            out.node = info.node;
            out.info = info;
            break;
        }
    return out;
}

} // namespace serial
