/*
 * Turns what discovery found about a port into one line of text for a technician. The path-level
 * function picks its wording from the lookup's presence and asks the hardware-level one only when
 * the port is present. That one uses the first source with something to say: friendly name, then
 * USB details, then UART type, then driver. No state is kept between calls, and the only look at
 * the system is a symlink check.
 */
#include "serial/port_info.h"

#include <cstdio>
#include <filesystem>

namespace serial {

namespace fs = std::filesystem;

std::string describeHardware(const SerialPortInfo& info)
{
    if (!info.friendlyName.empty()) {
        std::string what = info.friendlyName;
        if (info.usb) {
            char ids[16];
            // Both ids are 16 bits wide, so the text is nine characters and a NUL, for example
            // "0403:6001", and fits the buffer.
            std::snprintf(ids, sizeof ids, "%04x:%04x", info.vendorId, info.productId);
            what += std::string(", USB ") + ids;
        }
        if (!info.serialNumber.empty())
            what += ", serial " + info.serialNumber;
        return what;
    }
    if (info.usb) {
        std::string what;
        // A product text that already begins with the maker is used alone: "FTDI" with "FTDI
        // FT232R" gives "FTDI FT232R", not the maker twice.
        if (!info.product.empty())
            what = info.manufacturer.empty() || info.product.starts_with(info.manufacturer)
                       ? info.product
                       : info.manufacturer + " " + info.product;
        else if (!info.manufacturer.empty())
            what = info.manufacturer + " USB serial adapter";
        else {
            char ids[16];
            std::snprintf(ids, sizeof ids, "%04x:%04x", info.vendorId, info.productId);
            what = std::string("USB serial adapter ") + ids;
        }
        if (!info.serialNumber.empty())
            what += ", serial " + info.serialNumber;
        return what;
    }
    if (!info.uartType.empty())
        return "built-in serial port (" + info.uartType + " UART)";
    return info.driver.empty() ? "serial port" : "serial port (" + info.driver + ")";
}

std::string describePort(const std::string& path, const PortLookup& port)
{
    if (path.empty())
        return {};
    std::string what;
    switch (port.presence) {
    case PortPresence::Present: what = describeHardware(port.info); break;
    case PortPresence::NoHardware: what = "no serial hardware"; break;
    case PortPresence::Missing: what = "no such device"; break;
    case PortPresence::NotSerial:
        what = port.info.name.starts_with("pts/") ? "pseudo-terminal" : "no serial device behind it";
        break;
    }
    std::string text = path + ": " + what;
    // Only a file-system path can be a link: a Windows device name ("COM4") is
    // never looked at, since finding out what it is may open the device.
    std::error_code ec;
    // The error_code overload keeps a failed check from throwing; it then counts as no link and
    // the text goes out without the node.
    if (!port.node.empty() && path.starts_with('/') && fs::is_symlink(path, ec))
        text += " (" + port.node + ")";
    return text;
}

} // namespace serial
