#pragma once
// The tool's settings file, R7Custum.ini: every key it reads, with the value a
// missing key, a missing file or a value of the wrong form gives. Both front
// ends read it through here; only the window writes its last choices back,
// through here too.
#include <string>
#include <vector>

#include "serial/comm_types.h"
#include "settings/private_profile.h"

namespace settings {

// The settings file's name, in the current directory.
constexpr const char* SettingsFileName = "R7Custum.ini";

// The number of items of each list the file keeps an index of: code tables,
// international character sets, bit rates and ports (COM 1 to COM 9).
constexpr int CodePageCount = 12;
constexpr int InternationalCount = 14;
constexpr int BaudRateCount = 7;
constexpr int PortCount = 9;

struct StoredSettings {
    // [FactoryMode]
    bool writeSerial = false; // factory mode: the Display Information page, "Factory setting" preselected
    std::string makerName = "KAVEL";
    std::string modelName = "VQ-R730";
    // [LastSetting]; a list's index is always one of its items (see ReadStoredSettings).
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

    // Why makerName or modelName can't go to the display as read: the key and
    // its first character that has no single byte (which reads as '?');
    // empty when it can.
    std::string makerNameProblem;
    std::string modelNameProblem;
};

// A value of the file that is not taken, so that its key loads as its default.
struct SettingsProblem {
    std::string section;
    std::string key;
    std::string text; // says which key, what it held and what is used instead
};

// A maker or model name with a character that has no single byte (a file in
// UTF-8 or UTF-16) says so in its problem above, for a set-up to refuse.
// A list's index outside its list (BaudRate=-1, as a list with no selection
// writes it, or BaudRate=99) is taken as missing: the key loads as its default,
// and a problem is added to *problems when it is given.
StoredSettings ReadStoredSettings(const PrivateProfile& ini, std::vector<SettingsProblem>* problems = nullptr);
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
