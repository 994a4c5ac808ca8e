/*
 * Hands both questions straight to the Windows discovery, which needs no root directories.
 */
#include "cli/port_survey.h"

#include "serial/port_discovery_win32.h"

namespace cli {

serial::PortLookup LookUpPort(const std::string& device)
{
    return serial::lookUpPort(device);
}

std::vector<serial::SerialPortInfo> PresentPorts()
{
    return serial::discoverSerialPorts();
}

} // namespace cli
