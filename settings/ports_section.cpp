#include "settings/ports_section.h"

#include <filesystem>
#include <system_error>

#include "serial/port_table.h"

namespace settings {

bool UsableDevicePath(const std::string& path)
{
    return serial::PortTable::usableDevicePath(path);
}

std::string FullPath(const std::string& path)
{
    // UTF-8 both ways, whatever the platform's narrow file names are.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::u8string(path.begin(), path.end()), ec);
    if (ec)
        return path;
    const std::u8string text = full.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

void LoadPorts(const PrivateProfile& file)
{
    serial::PortTable::setSettingsFile(FullPath(file.path()));
    // One read of the file for the whole load.
    const PrivateProfile ini = file.Snapshot();
    for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n) {
        const auto path = ini.FindPath("Ports", "COM" + std::to_string(n));
        serial::PortTable::setDevicePath(n, path && UsableDevicePath(*path) ? *path : std::string());
    }
}

} // namespace settings
