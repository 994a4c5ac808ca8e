#include "settings/ports_section.h"

#include "serial/port_table.h"

namespace settings {

bool UsableDevicePath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void LoadPorts(const PrivateProfile& file)
{
    // One read of the file for the whole load.
    const PrivateProfile ini = file.Snapshot();
    for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n) {
        const auto path = ini.Find("Ports", "COM" + std::to_string(n));
        serial::PortTable::setDevicePath(n, path && UsableDevicePath(*path) ? *path : std::string());
    }
}

} // namespace settings
