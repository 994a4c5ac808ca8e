#include "settings/stored_settings.h"

namespace settings {

StoredSettings ReadStoredSettings(const PrivateProfile& file)
{
    // One read of the file for the whole load.
    const PrivateProfile ini = file.Snapshot();
    const StoredSettings d;
    StoredSettings s;
    s.writeSerial = ini.ReadBool("FactoryMode", "WriteSerial", d.writeSerial);
    s.makerName = ini.ReadString("FactoryMode", "MakerName", d.makerName);
    s.modelName = ini.ReadString("FactoryMode", "ModelName", d.modelName);
    s.codePage = ini.ReadInteger("LastSetting", "CodePage", d.codePage);
    s.international = ini.ReadInteger("LastSetting", "International", d.international);
    s.poStatus = ini.ReadBool("LastSetting", "POStatus", d.poStatus);
    s.transBuf = ini.ReadBool("LastSetting", "TransBuf", d.transBuf);
    s.pass20x2 = ini.ReadBool("LastSetting", "Pass20x2", d.pass20x2);
    s.pass256x64 = ini.ReadBool("LastSetting", "Pass256x64", d.pass256x64);
    s.poMacro = ini.ReadBool("LastSetting", "POMacro", d.poMacro);
    s.emurate = ini.ReadBool("LastSetting", "Emurate", d.emurate);
    s.commandDefault = ini.ReadBool("LastSetting", "CommandDefault", d.commandDefault);
    s.enableWithInit = ini.ReadBool("LastSetting", "EnablewithInit", d.enableWithInit);
    s.enableMaceo = ini.ReadBool("LastSetting", "EnableMACEO", d.enableMaceo);
    s.baudRate = ini.ReadInteger("LastSetting", "BaudRate", d.baudRate);
    s.portNo = ini.ReadInteger("LastSetting", "PortNo", d.portNo);
    s.charSize = ini.ReadInteger("LastSetting", "CharSize", d.charSize);
    s.parityBits = ini.ReadString("LastSetting", "ParityBits", d.parityBits);
    s.stopBits = ini.ReadString("LastSetting", "StopBits", d.stopBits);
    return s;
}

TCommParityBits ParityFromText(const std::string& text)
{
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
    return parity == cpbOdd ? "Odd" : parity == cpbEven ? "Even" : "None";
}

const char* StopBitsText(TCommStopBits stop)
{
    return stop == csb1p5 ? "1.5" : stop == csb2 ? "2" : "1";
}

} // namespace settings
