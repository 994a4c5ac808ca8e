#pragma once
// The Display Information fields are checked before anything is sent: each
// goes to the display as single bytes, in one maker-area record.
#include <string>
#include <string_view>

#include "operations/choices.h"

namespace operations {

// One field's problem, named as the window labels it ("Serial No. is longer
// than 91 characters."); empty when it can be stored. A control character
// (below 0x20, or 0x7F) is refused. None stands for a text
// with a character that has no single byte.
std::string FieldProblem(const std::optional<std::string>& bytes, const std::string& name);

// The problem of a Display Information without a serial number.
inline const std::string SerialNumberMissing = "Please input the Serial Number of VQ-R.";

// The cue the window's Serial No. field shows while it is empty. Its words
// are never a serial number: a serial that begins with them (in any case) is
// the cue taken for text, with what was typed after it, and is refused.
inline constexpr std::string_view SerialNumberPrompt = "Input Serial Number";
bool BeginsWithSerialNumberPrompt(const std::string& serial);
inline const std::string SerialNumberIsPrompt =
    "Serial No. begins with \"" + std::string(SerialNumberPrompt) + "\", the field's prompt, which is no serial number.";

// The first field's problem, or empty when every field can be stored; an
// empty Serial No. is SerialNumberMissing, one that begins with the prompt
// SerialNumberIsPrompt. A maker or model name from the settings file that has
// a character without a single byte comes first (fields.settingsProblem).
std::string DisplayInformationProblem(const DisplayInformationChoices& fields);

} // namespace operations
