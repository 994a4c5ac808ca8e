/*
 * Turns the error code of a failed open into a cause and a remedy for a technician, and into a
 * short kind for callers that need only that. explainOpenFailure collects the present ports once
 * into a Context, resolves the failed path against that list, and then joins the cause text to the
 * port list. classifyOpenFailure sorts the same codes without looking at the machine's ports. The
 * two share no state, only the meaning of the codes: zero, a code with the NoCommStateBit marker,
 * or a plain Win32 error.
 */
#include "serial/failed_open.h"

#include <windows.h>

#include "serial/port_discovery_win32.h"
#include "serial/port_table.h"
#include "serial/win32_error.h"

namespace serial {
namespace {

// Holds the failure by reference, so it must not outlive the caller's OpenFailure. It is filled by
// position, so the order of the fields matters.
struct Context {
    const OpenFailure& failure;
    std::vector<SerialPortInfo> present;
    PortLookup port;
    std::string com;
};

// Names the port from the lookup, not from the failed path, and so relies on findPort filling
// info.name for a missing port too.
std::string noSuchPort(const Context& c)
{
    std::string text = "Cause: no such port: Windows knows no " + c.port.info.name + ".\n";
    text += "A USB adapter gets its COM number from Windows when it is first plugged in, and keeps it; Device "
            "Manager shows it under Ports (COM & LPT). Plug the adapter in, or use one of the ports below.\n";
    return text;
}

std::string heldByAnother(const Context& c)
{
    return "Cause: another program holds " + c.port.info.name +
           ": a Windows port is open to one program at a time. Close the program that has it: a terminal program "
           "(PuTTY, Tera Term, a serial monitor), a point-of-sale service or driver that keeps the display's port "
           "open (an OPOS or JavaPOS service, the POS application itself), a modem or synchronisation tool, or "
           "another copy of this tool. Windows does not say which program it is; Sysinternals Process Explorer "
           "(Find, Find Handle or DLL, for \\Device\\Serial or \\Device\\VCP) names it.\n";
}

std::string noSettings(const Context& c)
{
    return "Cause: " + c.failure.path + " opened, but takes no serial settings (GetCommState refused it: " +
           win32::errorText(static_cast<uint32_t>(c.failure.error)) +
           "): the name leads to something that is no serial port, or to a port whose driver does not answer as "
           "one. Check the name in " +
           PortTable::portsSectionText() + ".\n";
}

std::string settingRefused(const Context& c)
{
    std::string text = "Cause: the port opened, but setting it up failed: " + c.failure.message;
    // With no refused call recorded, the bracket is left out and the message stands alone.
    if (!c.failure.refusedCall.empty())
        text += " (" + c.failure.refusedCall + ": " +
                win32::errorText(static_cast<uint32_t>(c.failure.refusedError)) + ")";
    text += "\nSome USB adapters' drivers refuse settings they cannot do (a bit rate, 1.5 stop bits) or calls they "
            "do not know: check the line parameters in the settings file, or install the adapter maker's driver.\n";
    return text;
}

std::string cause(const Context& c)
{
    const uint32_t err = static_cast<uint32_t>(c.failure.error);
    // Zero means the open itself succeeded and a later setup step failed. It has to be caught
    // here, or the switch would report it through its default as a system error.
    if (err == 0)
        return settingRefused(c);
    // The marker makes the value differ from the plain Win32 code, so it must be tested before the
    // switch compares whole values.
    if (err & win32::NoCommStateBit)
        return noSettings(c);
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return noSuchPort(c);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return heldByAnother(c);
    // Here the port exists but its device is silent. classifyOpenFailure has no case for these
    // codes, so their kind stays "other".
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_SEM_TIMEOUT:
        return "Cause: the port does not answer (an adapter being pulled, or one whose driver has stopped): plug it "
               "in again.\n";
    default:
        return "Cause: " + win32::errorText(err) + ".\n";
    }
}

std::string portList(const Context& c)
{
    // Beyond COM9 a port is only itself: no [Ports] line points it elsewhere.
    const bool mapped = c.failure.portNo <= PortTable::LastPort;
    if (c.present.empty())
        return "Windows knows no serial ports (HARDWARE\\DEVICEMAP\\SERIALCOMM is empty). Plug the adapter in; "
               "Device Manager lists the ports under Ports (COM & LPT)." +
               (mapped ? " Then add the line " + c.com + "=COMn (the adapter's port) to " +
                             PortTable::portsSectionText() + "."
                       : std::string()) +
               "\n";
    std::string text = mapped ? "Serial ports Windows knows, each with the line that points " + c.com +
                                    " at it, to add to " + PortTable::portsSectionText() + ":\n"
                              : "Serial ports Windows knows, each opened by its own name:\n";
    for (const SerialPortInfo& info : c.present) {
        text += "  " + info.name + ": " + describeHardware(info);
        if (!info.driver.empty())
            text += " (" + info.driver + ")";
        if (c.port.presence == PortPresence::Present && info.name == c.port.info.name)
            text += ", the port " + c.com + " stands for";
        text += "\n";
        // If COM3 failed and COM12 is present, this gives "COM3=COM12". If COM12 itself failed,
        // the ports are listed by name only.
        if (mapped)
            text += "    " + c.com + "=" + info.name + "\n";
    }
    return text;
}

} // namespace

OpenFailureKind classifyOpenFailure(const OpenFailure& failure)
{
    // Starts as "other", which an unlisted code or an error of 0 keeps. The error is passed on as
    // it came, marker bit included.
    OpenFailureKind k{"other", failure.error, 0, {}};
    const uint32_t err = static_cast<uint32_t>(failure.error);
    // An empty path decides the kind whatever the error says.
    if (failure.path.empty()) {
        k.kind = "missing";
        return k;
    }
    if (err & win32::NoCommStateBit) {
        k.kind = "not a serial port";
        return k;
    }
    // These groups match those in cause(); a code moved in one switch needs the same move in the
    // other, or kind and text disagree.
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: k.kind = "missing"; break;
    // A Windows port is open to one program at a time: another's open is refused as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: k.kind = "busy"; break;
    default: break;
    }
    return k;
}

std::string explainOpenFailure(const OpenFailure& failure)
{
    const std::string com = "COM" + std::to_string(failure.portNo);
    // Returns before any port discovery, since there is no path to look up.
    if (failure.path.empty())
        return com + " is no port: the list offers COM 1 to COM 9 (and Windows names them up to COM256), and typed "
                     "text that is no item chooses none.\n";
    // The lookup stays empty until the next line because it needs the list just stored, so the
    // cause and the port list describe the same moment.
    Context c{failure, discoverSerialPorts(), {}, com};
    c.port = findPort(failure.path, c.present);
    std::string text = com + " stands for " + describePort(failure.path, c.port) + ".\n";
    // Skipped for zero and for marked codes, where the port did open; cause() reports the refused
    // step instead.
    if (failure.error != 0 && !(static_cast<uint32_t>(failure.error) & win32::NoCommStateBit))
        text += "Opening it failed: " + win32::errorText(static_cast<uint32_t>(failure.error)) + ".\n";
    text += cause(c);
    // Each cause text ends with its own newline, so this one leaves a blank line before the list.
    text += "\n" + portList(c);
    return text;
}

} // namespace serial
