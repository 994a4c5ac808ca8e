#pragma once
// The tool's settings file, R7Custum.ini: every key it reads, with the value a
// missing key, a missing file or a value of the wrong form gives. Both front
// ends read it through here; only the window writes its last choices back,
// through here too.
#include <string>

#include "serial/comm_types.h"
#include "settings/private_profile.h"

namespace settings {

// The settings file's name, in the current directory.
constexpr const char* SettingsFileName = "R7Custum.ini";

struct StoredSettings {
    // [FactoryMode]
    bool writeSerial = false; // factory mode: the Display Information page, "Factory setting" preselected
    std::string makerName = "KAVEL";
    std::string modelName = "VQ-R730";
    // [LastSetting], as stored: list indices may be out of range.
    int codePage = 0;
    int international = 0;
    bool poStatus = false;
    bool transBuf = false;
    bool pass20x2 = true;
    bool pass256x64 = true;
    bool poMacro = false;
    bool emulate41x = true; // Emurate; true: VQ-R41x indication, false: VQ-R31x
    bool commandDefault = false;
    bool enableWithInit = false;
    bool enableMaceo = false;
    int baudRate = 4;
    int portNo = 0;
    int charSize = 8;
    std::string parityBits = "None";
    std::string stopBits = "1";
};

StoredSettings ReadStoredSettings(const PrivateProfile& ini);
// The [LastSetting] keys the window's controls stand for: the two code lists,
// the memory switches, the bit rate and the port; key by key, every other key
// and line staying as it was.
// False when a key could not be written: that write left the file unchanged,
// and the others were still made.
bool WriteLastSettings(PrivateProfile& ini, const StoredSettings& s);

// "Odd" and "Even" exactly; anything else is no parity.
TCommParityBits ParityFromText(const std::string& text);
// "1.5" and "2" exactly; anything else is one stop bit.
TCommStopBits StopBitsFromText(const std::string& text);
// The text the window shows for each.
const char* ParityText(TCommParityBits parity);
const char* StopBitsText(TCommStopBits stop);

} // namespace settings
