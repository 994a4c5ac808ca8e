#pragma once
// The choices of a set-up from the settings file's values and what a front end
// puts over them: the window its controls' values, vqr-setup the options it
// was given. Both front ends build their choices here alone.
#include <optional>
#include <string>

#include "operations/choices.h"

namespace settings {
struct StoredSettings;
}

namespace operations {

// A maker-area text that was typed or given: its single-byte form, none where
// a character has none.
struct GivenText {
    std::optional<std::string> bytes;
};

// Each one left empty takes the settings' value.
struct ChoiceOverrides {
    // Indices of CodeTableItems and InternationalItems; one out of range (-1:
    // nothing selected) sends no code table, or the international set as none.
    std::optional<int> codeTable;
    std::optional<int> international;
    std::optional<bool> factorySetting; // "Factory setting" rather than "Change defaults"
    bool initialize = true;             // the settings hold none
    std::optional<bool> powerOnStatus, smallBuffer, pass20x2, pass256x64, macro, emulate41x;
    std::optional<GivenText> makerName, modelName;
    // Never stored: none unless given (or typed without a single-byte form).
    std::optional<std::string> serialNumber;
};

SetUpChoices SetUpChoicesFrom(const settings::StoredSettings& stored, const ChoiceOverrides& given);

} // namespace operations
