#include "serial/port_discovery_win32.h"

#include <windows.h>
#include <setupapi.h>

#include <vector>

namespace serial {
namespace {

// The device setup classes "Ports" (COM & LPT) and "Modem".
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID ModemClass = {0x4d36e96d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A registry string value as text (without its terminator); empty when it is no string.
std::string stringValue(const std::vector<char>& data, DWORD size, DWORD type)
{
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    std::string text(data.data(), std::min<size_t>(size, data.size()));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    std::vector<char> data(1024);
    DWORD type = 0, size = 0;
    if (!::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, reinterpret_cast<BYTE*>(data.data()),
                                             static_cast<DWORD>(data.size()), &size))
        return {};
    return stringValue(data, size, type);
}

std::string portNameValue(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    std::vector<char> data(256);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    std::string name;
    if (::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS)
        name = stringValue(data, size, type);
    ::RegCloseKey(key);
    return name;
}

void addClass(const GUID& cls, std::vector<SetupApiPort>& out)
{
    HDEVINFO set = ::SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        SetupApiPort port;
        port.portName = portNameValue(set, device);
        if (port.portName.empty())
            continue; // a printer port, or a modem without a COM name
        port.friendlyName = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
        port.manufacturer = deviceProperty(set, device, SPDRP_MFG);
        port.service = deviceProperty(set, device, SPDRP_SERVICE);
        char id[512];
        if (::SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr))
            port.instanceId = id;
        out.push_back(std::move(port));
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

} // namespace

std::vector<std::string> serialCommPortNames()
{
    std::vector<std::string> names;
    HKEY key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char valueName[256];
        DWORD nameSize = sizeof valueName;
        std::vector<char> data(256);
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        const LONG r = ::RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &size);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS)
            continue;
        const std::string name = stringValue(data, size, type);
        if (!name.empty())
            names.push_back(name);
    }
    ::RegCloseKey(key);
    return names;
}

std::vector<SetupApiPort> setupApiPorts()
{
    std::vector<SetupApiPort> ports;
    addClass(PortsClass, ports);
    addClass(ModemClass, ports);
    return ports;
}

std::vector<SerialPortInfo> discoverSerialPorts()
{
    return mergePorts(serialCommPortNames(), setupApiPorts());
}

PortLookup lookUpPort(const std::string& device)
{
    return findPort(device, discoverSerialPorts());
}

std::string describePort(const std::string& device)
{
    if (device.empty())
        return {};
    return describePort(device, lookUpPort(device));
}

} // namespace serial
