#include "settings/ports_section.h"

#include "serial/port_table.h"

namespace settings {

bool UsableDevicePath(const std::string& path)
{
    return serial::PortTable::usableDevicePath(path);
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
