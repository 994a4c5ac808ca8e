/*
 * Passes the current system roots to the discovery, asking for them anew on each call rather than
 * keeping them.
 */
#include "cli/port_survey.h"

#include "serial/port_discovery.h"

namespace cli {

serial::PortLookup LookUpPort(const std::string& device)
{
    return serial::lookUpPort(device, serial::CurrentSystemRoots());
}

std::vector<serial::SerialPortInfo> PresentPorts()
{
    const serial::SystemRoots roots = serial::CurrentSystemRoots();
    return serial::discoverSerialPorts(roots.sys, roots.dev);
}

} // namespace cli
