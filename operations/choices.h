#pragma once
// The user's choices for a set-up, as plain values. Each names the control of
// the window it stands for.
#include <optional>
#include <string>

namespace operations {

// Pages of the window, by their index among all four.
constexpr int PageCommunication = 0;
constexpr int PageCommandDefault = 1;
constexpr int PageMemorySwitches = 2;
constexpr int PageDisplayInformation = 3;

struct CommandDefaultChoices {
    std::optional<int> codeTable; // ComboBox1's index (0..11); none: no code table is sent
    int international = 0;        // ComboBox2's index (0..13); -1 for none, sent as 0xFF
    bool initialize = true;       // CheckBox6: load the factory defaults first
    bool changeDefaults = true;   // RadioButton1 "Change defaults"
    bool factorySetting = false;  // RadioButton2 "Factory setting"
    bool operator==(const CommandDefaultChoices&) const = default;
};

struct MemorySwitchChoices {
    bool powerOnStatus = false; // CheckBox1, MSW 1 bit 0
    bool smallBuffer = false;   // CheckBox2, MSW 1 bit 1
    bool pass20x2 = true;       // CheckBox3, MSW 5 bit 0
    bool pass256x64 = true;     // CheckBox4, MSW 5 bit 1
    bool macro = false;         // CheckBox5, MSW 5 bit 2
    bool emulate41x = true;     // RadioButton3 "VQ-R41x"; MSW 5 bit 3 is set for RadioButton4 "VQ-R31x"
    bool operator==(const MemorySwitchChoices&) const = default;
};

// Single-byte text as the display stores it; none where a character has no
// single-byte form.
struct DisplayInformationChoices {
    std::optional<std::string> makerName;    // Edit4
    std::optional<std::string> modelName;    // Edit5
    std::optional<std::string> serialNumber; // Edit6
    // Why a name taken from the settings file cannot be stored (a character
    // with no single byte, named with its key); empty when it can.
    std::string settingsProblem;
    bool operator==(const DisplayInformationChoices&) const = default;
};

struct SetUpChoices {
    CommandDefaultChoices commandDefault;
    MemorySwitchChoices memorySwitches;
    DisplayInformationChoices displayInformation;
    bool operator==(const SetUpChoices&) const = default;
};

} // namespace operations
