/*
 * Loads the tool's settings from its profile file into a StoredSettings and writes the window's
 * choices back. One table, Keys, drives both directions: each entry holds a pointer to a member,
 * and that member's type selects the Read or Write overload. After loading, names are checked for
 * characters without a single byte, and list indexes outside their range are put back to their
 * defaults. The functions at the end translate parity and stop bits between the file's words and
 * the serial port's values.
 */
#include "settings/stored_settings.h"

#include <cstdio>
#include <variant>

#include "settings/profile_file.h"

namespace settings {
namespace {

// One key of the file: where it stands, the member it fills and whether the
// window writes it back on closing. The member's type is the key's type.
struct Key {
    const char* section;
    const char* name;
    // A member of another type needs a new alternative here and a Read and a Write overload, since
    // std::visit compiles its lambda for every alternative.
    std::variant<bool StoredSettings::*, int StoredSettings::*, std::string StoredSettings::*> member;
    // False keeps WriteLastSettings away from the key, so what the file holds for it stays.
    bool writtenBack;
};

// Every key the tool reads; those written back are written in this order.
const Key Keys[] = {
    {"FactoryMode", "WriteSerial", &StoredSettings::writeSerial, false},
    {"FactoryMode", "MakerName", &StoredSettings::makerName, false},
    {"FactoryMode", "ModelName", &StoredSettings::modelName, false},
    {"LastSetting", "CodePage", &StoredSettings::codePage, true},
    {"LastSetting", "International", &StoredSettings::international, true},
    {"LastSetting", "POStatus", &StoredSettings::poStatus, true},
    {"LastSetting", "TransBuf", &StoredSettings::transBuf, true},
    {"LastSetting", "Pass20x2", &StoredSettings::pass20x2, true},
    {"LastSetting", "Pass256x64", &StoredSettings::pass256x64, true},
    {"LastSetting", "POMacro", &StoredSettings::poMacro, true},
    {"LastSetting", "Emurate", &StoredSettings::emulate41x, true},
    {"LastSetting", "CommandDefault", &StoredSettings::commandDefault, false},
    {"LastSetting", "EnablewithInit", &StoredSettings::enableWithInit, false},
    {"LastSetting", "EnableMACEO", &StoredSettings::enableMaceo, false},
    {"LastSetting", "BaudRate", &StoredSettings::baudRate, true},
    {"LastSetting", "PortNo", &StoredSettings::portNo, true},
    {"LastSetting", "CharSize", &StoredSettings::charSize, false},
    {"LastSetting", "ParityBits", &StoredSettings::parityBits, false},
    {"LastSetting", "StopBits", &StoredSettings::stopBits, false},
};

// The keys that keep a list's index, with the list's length.
struct ListKey {
    const char* name;
    int StoredSettings::*member;
    // Valid indexes run from 0 to count - 1.
    int count;
    // A plural noun, put into the problem text after "the list of".
    const char* items;
};
// These entries only check members that Keys has already filled, so a list key has to stand in
// both tables. The problem text takes the section to be [LastSetting].
const ListKey ListKeys[] = {
    {"CodePage", &StoredSettings::codePage, CodePageCount, "code tables"},
    {"International", &StoredSettings::international, InternationalCount, "international character sets"},
    {"BaudRate", &StoredSettings::baudRate, BaudRateCount, "bit rates"},
    {"PortNo", &StoredSettings::portNo, PortCount, "ports"},
};

bool Read(const PrivateProfile& ini, const Key& key, bool def)
{
    return ini.ReadBool(key.section, key.name, def);
}
int Read(const PrivateProfile& ini, const Key& key, int def)
{
    return ini.ReadInteger(key.section, key.name, def);
}
std::string Read(const PrivateProfile& ini, const Key& key, const std::string& def)
{
    return ini.ReadString(key.section, key.name, def);
}

bool Write(PrivateProfile& ini, const Key& key, bool value)
{
    return ini.WriteBool(key.section, key.name, value);
}
bool Write(PrivateProfile& ini, const Key& key, int value)
{
    return ini.WriteInteger(key.section, key.name, value);
}
bool Write(PrivateProfile& ini, const Key& key, const std::string& value)
{
    return ini.WriteString(key.section, key.name, value);
}

// Why a name from the file can't go to the display: empty when each of its
// characters has a single byte.
std::string NameProblem(const PrivateProfile& ini, const char* section, const char* key)
{
    // Asks for the UTF-8 text, because in the single-byte value a lost character already reads as
    // '?'. A key that is not found gives no problem.
    const std::optional<std::string> text = ini.FindUtf8(section, key);
    const char32_t lost = text ? profile_file::FirstWithoutSingleByte(*text) : 0;
    if (!lost)
        return {};
    // Room for any 32-bit value: "U+" with eight digits and the NUL is 11 bytes. U+0141 keeps its
    // leading zero through %04X.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(lost));
    return std::string(key) + " in [" + section + "] has the character " + code +
           ", which has no single byte: VQ-R can't store it.";
}

} // namespace

StoredSettings ReadStoredSettings(const PrivateProfile& file, std::vector<SettingsProblem>* problems)
{
    // One read of the file for the whole load.
    const PrivateProfile ini = file.Snapshot();
    // Left untouched as the source of defaults, so they are stated once, in the struct's
    // initialisers.
    const StoredSettings d;
    StoredSettings s;
    // d.*member and s.*member are the same field of two objects: the first is passed as the
    // default, the second receives the result.
    for (const Key& key : Keys)
        std::visit([&](auto member) { s.*member = Read(ini, key, d.*member); }, key.member);
    s.makerNameProblem = NameProblem(ini, "FactoryMode", "MakerName");
    s.modelNameProblem = NameProblem(ini, "FactoryMode", "ModelName");
    for (const ListKey& list : ListKeys) {
        // BaudRate=99 is outside 0 to 6, so baudRate goes back to 4 and the problem names both
        // numbers. BaudRate=-1 fails the lower bound in the same way.
        const int index = s.*list.member;
        if (index >= 0 && index < list.count)
            continue;
        // Done whether or not the caller asked for problems, so the index can be used on its list
        // either way.
        s.*list.member = d.*list.member;
        if (problems)
            problems->push_back({"LastSetting", list.name,
                                 std::string(list.name) + "=" + std::to_string(index) +
                                     " in [LastSetting] is outside the list of " + list.items + " (0 to " +
                                     std::to_string(list.count - 1) + "), so it is taken as missing: the default, " +
                                     std::to_string(d.*list.member)});
    }
    return s;
}

bool WriteLastSettings(PrivateProfile& ini, const StoredSettings& s)
{
    // &= doesn't short-circuit: after one failed write the remaining keys are still tried, and the
    // result stays false.
    bool written = true;
    for (const Key& key : Keys)
        if (key.writtenBack)
            std::visit([&](auto member) { written &= Write(ini, key, s.*member); }, key.member);
    return written;
}

TCommParityBits ParityFromText(const std::string& text)
{
    // The comparison is case-sensitive, so "odd" gives no parity.
    if (text == "Odd")
        return cpbOdd;
    if (text == "Even")
        return cpbEven;
    return cpbNone;
}

TCommStopBits StopBitsFromText(const std::string& text)
{
    if (text == "1.5")
        return csb1p5;
    if (text == "2")
        return csb2;
    return csb1;
}

const char* ParityText(TCommParityBits parity)
{
    // "Odd" and "Even" are spelled as ParityFromText expects, so they read back as the same value;
    // any other parity shows as "None".
    return parity == cpbOdd ? "Odd" : parity == cpbEven ? "Even" : "None";
}

const char* StopBitsText(TCommStopBits stop)
{
    // "1" is not tested for in StopBitsFromText but reads back correctly through its fallback.
    return stop == csb1p5 ? "1.5" : stop == csb2 ? "2" : "1";
}

} // namespace settings
