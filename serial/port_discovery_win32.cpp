#include "serial/port_discovery_win32.h"

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/utf16_win32.h"

namespace serial {
namespace {

// The device setup classes "Ports" (COM & LPT) and "Modem".
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID ModemClass = {0x4d36e96d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A value that grows between asking its size and reading it is asked for again,
// this many times at most.
constexpr int ReadAttempts = 4;

// A registry string value (REG_SZ, REG_EXPAND_SZ) as UTF-8 text, from its bytes
// as the registry hands them out: UTF-16 up to its first NUL, or up to its end
// when it was stored without one; an odd last byte is no character. Empty when
// the value is no string.
std::string stringValue(const std::vector<BYTE>& data, DWORD size, DWORD type)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    const size_t bytes = std::min<size_t>(size, data.size());
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    if (const size_t end = text.find(L'\0'); end != std::wstring::npos)
        text.resize(end);
    return platform::Utf8FromUtf16(text);
}

// A NUL-terminated wide text in a buffer that may lack the NUL.
std::string terminatedText(const std::vector<wchar_t>& buffer)
{
    const auto end = std::find(buffer.begin(), buffer.end(), L'\0');
    return platform::Utf8FromUtf16(std::wstring_view(buffer.data(), static_cast<size_t>(end - buffer.begin())));
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    std::vector<BYTE> data(1024);
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        DWORD type = 0, size = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, data.data(),
                                                static_cast<DWORD>(data.size()), &size))
            return stringValue(data, size, type);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= data.size())
            return {};
        data.resize(size);
    }
    return {};
}

std::string instanceId(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    std::vector<wchar_t> id(MAX_DEVICE_ID_LEN);
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        DWORD needed = 0;
        if (::SetupDiGetDeviceInstanceIdW(set, &device, id.data(), static_cast<DWORD>(id.size()), &needed))
            return terminatedText(id);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= id.size())
            return {};
        id.resize(needed);
    }
    return {};
}

std::string portNameValue(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    std::vector<BYTE> data(256);
    std::string name;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        const LONG r = ::RegQueryValueExW(key, L"PortName", nullptr, &type, data.data(), &size);
        if (r == ERROR_SUCCESS)
            name = stringValue(data, size, type);
        if (r != ERROR_MORE_DATA || size <= data.size())
            break;
        data.resize(size);
    }
    ::RegCloseKey(key);
    return name;
}

void addClass(const GUID& cls, std::vector<SetupApiPort>& out)
{
    HDEVINFO set = ::SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT);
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
        port.instanceId = instanceId(set, device);
        out.push_back(std::move(port));
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// The longest value name (in characters, without its NUL) and value (in bytes)
// of a key; false when the key cannot say.
bool valueSizes(HKEY key, DWORD& nameChars, DWORD& dataBytes)
{
    return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameChars,
                              &dataBytes, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

std::vector<std::string> serialCommPortNames()
{
    std::vector<std::string> names;
    HKEY key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    DWORD nameChars = 0, dataBytes = 0;
    if (!valueSizes(key, nameChars, dataBytes))
        nameChars = 255, dataBytes = 256;
    std::vector<wchar_t> valueName(nameChars + 1);
    std::vector<BYTE> data(std::max<DWORD>(dataBytes, 1));
    int retries = 0;
    for (DWORD i = 0;;) {
        DWORD nameSize = static_cast<DWORD>(valueName.size());
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        const LONG r = ::RegEnumValueW(key, i, valueName.data(), &nameSize, nullptr, &type, data.data(), &size);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r == ERROR_MORE_DATA && retries < ReadAttempts && valueSizes(key, nameChars, dataBytes)) {
            // The value was changed since the sizes were asked for: read it again.
            ++retries;
            valueName.resize(std::max<size_t>(valueName.size(), nameChars + 1));
            data.resize(std::max<size_t>(data.size(), dataBytes));
            continue;
        }
        retries = 0;
        ++i;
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
