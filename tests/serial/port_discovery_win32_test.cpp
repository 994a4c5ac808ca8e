// Port discovery on Windows, against the registry and SetupAPI of the machine
// (under Wine, its own prefix): the test puts its own ports there, with names
// that the ANSI code page cannot hold, and removes them again. Everything the
// listing hands on must be that text as UTF-8.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "serial/port_discovery_win32.h"

namespace {

// The device is created in this class and the cleanup enumerates the same class; with two
// different GUIDs a leftover device would not be found.
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The text goes in as raw UTF-16 with its length taken from the view, so a NUL inside it is kept.
// L"COM71" gives 10 bytes, or 12 when terminated.
std::vector<BYTE> bytesOf(std::wstring_view text, bool terminated)
{
    std::vector<BYTE> bytes((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

// Values of the test's own under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, removed
// before and after each test (a run that was killed may have left some).
class SerialCommValues : public ::testing::Test {
protected:
    // The cleanup knows the test's values by this start of their names alone, so a value has to be
    // written through set(), which puts it in front.
    static constexpr std::wstring_view Prefix = L"\\Device\\VqrDiscoveryTest";

    void SetUp() override
    {
        // KEY_READ is for the enumeration in removeOwnValues, KEY_SET_VALUE for writing and
        // deleting. A skip here keeps the test body from running, but TearDown still runs, hence
        // its check for a null key.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            GTEST_SKIP() << "SERIALCOMM cannot be written here (Wine lets a test write it; Windows wants an "
                            "administrator)";
        removeOwnValues();
    }
    void TearDown() override
    {
        if (!key)
            return;
        removeOwnValues();
        ::RegCloseKey(key);
    }

    void set(const std::wstring& name, DWORD type, const std::vector<BYTE>& data)
    {
        const std::wstring full = std::wstring(Prefix) + name;
        ASSERT_EQ(::RegSetValueExW(key, full.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    // Names are collected first and deleted afterwards, because deleting a value during the
    // enumeration would shift the indexes and make the loop step over others.
    void removeOwnValues()
    {
        std::vector<std::wstring> own;
        for (DWORD i = 0;; ++i) {
            wchar_t name[2048];
            // RegEnumValueW reads the buffer's capacity in characters from here and replaces it
            // with the length of the name, without terminator, so it has to be set anew for each
            // value.
            DWORD size = static_cast<DWORD>(std::size(name));
            const LONG r = ::RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r == ERROR_SUCCESS && std::wstring_view(name, size).starts_with(Prefix))
                own.emplace_back(name, size);
        }
        for (const std::wstring& name : own)
            ::RegDeleteValueW(key, name.c_str());
    }

    HKEY key = nullptr;
};

TEST_F(SerialCommValues, PortNamesComeAsUtf8WhateverTheirBytes)
{
    struct Case {
        std::wstring valueName;
        DWORD type;
        std::vector<BYTE> data;
        std::string listed; // empty: not listed
    };
    // 10 bytes of text plus one give 11, an odd size; the listing must drop the incomplete
    // character and still give COM72.
    std::vector<BYTE> odd = bytesOf(L"COM72", false);
    odd.push_back('x'); // half a character
    // The length 11 is 5 + 1 + 5 characters. Without it the view would end at the first NUL and
    // COM99 would never reach the registry.
    std::vector<BYTE> nulInside = bytesOf(std::wstring_view(L"COM75\0COM99", 11), true);
    const DWORD dword = 73;
    std::vector<BYTE> number(sizeof dword);
    std::memcpy(number.data(), &dword, sizeof dword);
    const Case cases[] = {
        // Katakana, outside the Western code page (1252) the tests run in, and
        // an accented letter, one byte there and no UTF-8.
        {L"Japanese", REG_SZ, bytesOf(L"\u30DD\u30FC\u30C87", true), "\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88" "7"},
        {L"Accented", REG_SZ, bytesOf(L"Modem-\u00C4", true), "Modem-\xC3\x84"},
        {L"Unterminated", REG_SZ, bytesOf(L"COM71", false), "COM71"},
        {L"OddSize", REG_SZ, odd, "COM72"},
        {L"Expand", REG_EXPAND_SZ, bytesOf(L"COM73", true), "COM73"},
        {L"NulInside", REG_SZ, nulInside, "COM75"},
        {L"Long" + std::wstring(300, L'x'), REG_SZ, bytesOf(L"COM74", true), "COM74"},
        {L"Dword", REG_DWORD, number, ""},
        {L"Empty", REG_SZ, bytesOf(L"", true), ""},
        {L"NoBytes", REG_SZ, {}, ""},
    };
    for (const Case& c : cases)
        set(c.valueName, c.type, c.data);

    const std::vector<std::string> names = serial::serialCommPortNames();
    for (const Case& c : cases) {
        if (!c.listed.empty()) {
            EXPECT_EQ(std::count(names.begin(), names.end(), c.listed), 1) << c.listed;
        }
    }
    // These checks run over the machine's own ports too. They cover the cases without an expected
    // name: an empty value would show as an empty name, and text kept past the NUL as an embedded
    // NUL or as COM99.
    for (const std::string& n : names) {
        EXPECT_FALSE(n.empty());
        EXPECT_EQ(n.find('\0'), std::string::npos);
        EXPECT_NE(n, "COM99");
    }

    // The listing: COM numbers in order, names without one after them.
    const std::vector<std::string> expected = {"COM71", "COM72", "COM73", "COM74", "COM75", "MODEM-\xC3\x84",
                                               "\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88" "7"};
    std::vector<std::string> ours;
    // Ports of the machine itself are left out before the comparison. The names are looked for as
    // the listing spells them, in capitals: the value that starts with "Modem-" is expected as
    // "MODEM-".
    for (const serial::SerialPortInfo& p : serial::discoverSerialPorts())
        if (std::find(expected.begin(), expected.end(), p.name) != expected.end()) {
            ours.push_back(p.name);
            EXPECT_EQ(p.node, "\\\\.\\" + p.name);
        }
    EXPECT_EQ(ours, expected);
}

// A device of the "Ports" class of the test's own, made through SetupAPI as a
// driver's installation would make it, and removed before and after each test.
class SetupApiDevice : public ::testing::Test {
protected:
    // SetupAPI is given this as the complete instance ID. removeOwnDevices compares it exactly,
    // and the test expects the USB ids 0403:6001 and the serial number VQRDISCOVERYTEST from its
    // parts.
    static constexpr std::wstring_view Id = L"USB\\VID_0403&PID_6001\\VQRDISCOVERYTEST";

    void SetUp() override
    {
        // A device left behind with the same instance ID would make the creation below fail.
        removeOwnDevices();
        set = ::SetupDiCreateDeviceInfoList(&PortsClass, nullptr);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        device.cbSize = sizeof device;
        if (!::SetupDiCreateDeviceInfoW(set, std::wstring(Id).c_str(), &PortsClass, nullptr, nullptr, 0, &device))
            GTEST_SKIP() << "SetupAPI makes no device here: " << ::GetLastError();
        created = true;
    }
    void TearDown() override
    {
        if (set != INVALID_HANDLE_VALUE) {
            // The device data stands for a real device only once the creation has succeeded; after
            // a skip there is just the set to free.
            if (created)
                ::SetupDiRemoveDevice(set, &device);
            ::SetupDiDestroyDeviceInfoList(set);
        }
        removeOwnDevices();
    }

    void property(DWORD which, std::wstring_view text)
    {
        const std::vector<BYTE> data = bytesOf(text, true);
        ASSERT_TRUE(
            ::SetupDiSetDeviceRegistryPropertyW(set, &device, which, data.data(), static_cast<DWORD>(data.size())))
            << which << ": " << ::GetLastError();
    }

    static void removeOwnDevices()
    {
        // DIGCF_PRESENT is not passed: the test's device has no hardware behind it, and asking for
        // present devices only would leave it out.
        HDEVINFO all = ::SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, 0);
        if (all == INVALID_HANDLE_VALUE)
            return;
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        for (DWORD i = 0; ::SetupDiEnumDeviceInfo(all, i, &d); ++i) {
            wchar_t id[512];
            if (::SetupDiGetDeviceInstanceIdW(all, &d, id, 512, nullptr) && std::wstring_view(id) == Id)
                ::SetupDiRemoveDevice(all, &d);
        }
        ::SetupDiDestroyDeviceInfoList(all);
    }

    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device{};
    bool created = false;
};

TEST_F(SetupApiDevice, NamesComeAsUtf8)
{
    property(SPDRP_FRIENDLYNAME, L"USB\u30B7\u30EA\u30A2\u30EB \u30DD\u30FC\u30C8 (COM58)");
    // 10 characters without a terminator are 20 bytes, and the extra byte makes 21. Two of the
    // letters, U+0141 and U+017A, are not in code page 1252, so a detour through it would change
    // the name.
    std::vector<BYTE> mfg = bytesOf(L"S\u00E9rie \u0141\u00F3d\u017A", false);
    mfg.push_back(0xE9); // half a character, no terminator
    ASSERT_TRUE(
        ::SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_MFG, mfg.data(), static_cast<DWORD>(mfg.size())))
        << ::GetLastError();
    property(SPDRP_SERVICE, L"FTDIBUS");
    // Until it is registered the device exists only in this set. Registration has to come before
    // its registry key can be created, and it makes the device visible to the separate enumeration
    // below.
    ASSERT_TRUE(::SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr)) << ::GetLastError();
    HKEY key = ::SetupDiCreateDevRegKeyW(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ASSERT_NE(key, INVALID_HANDLE_VALUE) << ::GetLastError();
    const std::vector<BYTE> port = bytesOf(L"COM58", false);
    ASSERT_EQ(::RegSetValueExW(key, L"PortName", 0, REG_SZ, port.data(), static_cast<DWORD>(port.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);

    const std::string friendly = "USB\xE3\x82\xB7\xE3\x83\xAA\xE3\x82\xA2\xE3\x83\xAB "
                                 "\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88 (COM58)";
    const std::string maker = "S\xC3\xA9rie \xC5\x81\xC3\xB3" "d\xC5\xBA";
    const auto devices = serial::setupApiPorts();
    const auto ours = std::find_if(devices.begin(), devices.end(),
                                   [](const serial::SetupApiPort& p) { return p.portName == "COM58"; });
    // The iterator is dereferenced below, so the test must stop here when the device was not
    // found.
    ASSERT_NE(ours, devices.end()) << "SetupAPI does not list the device";
    EXPECT_EQ(ours->friendlyName, friendly);
    EXPECT_EQ(ours->manufacturer, maker);
    EXPECT_EQ(ours->service, "FTDIBUS");
    EXPECT_EQ(ours->instanceId, "USB\\VID_0403&PID_6001\\VQRDISCOVERYTEST");

    // The fixture writes no SERIALCOMM value, so the port has to be found through the PortName set
    // above, here asked for by its device path.
    const serial::PortLookup found = serial::lookUpPort("\\\\.\\COM58");
    ASSERT_EQ(found.presence, serial::PortPresence::Present);
    EXPECT_EQ(found.info.friendlyName, friendly);
    EXPECT_EQ(found.info.manufacturer, maker);
    EXPECT_EQ(serial::describePort("COM58"), "COM58: " + friendly + ", USB 0403:6001, serial VQRDISCOVERYTEST");
}

} // namespace
