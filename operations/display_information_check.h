#pragma once
// The Display Information fields are checked before anything is sent: each
// goes to the display as single bytes, in one maker-area record.
#include <string>

#include "operations/choices.h"

namespace operations {

// One field's problem, named as the window labels it ("Serial No. is longer
// than 91 characters."); empty when it can be stored. A control character
// (below 0x20, or 0x7F) is refused. None stands for a text
// with a character that has no single byte.
std::string FieldProblem(const std::optional<std::string>& bytes, const std::string& name);

// The problem of a Display Information without a serial number.
inline const std::string SerialNumberMissing = "Please input the Serial Number of VQ-R.";

// The first field's problem, or empty when every field can be stored; an
// empty Serial No. is SerialNumberMissing.
std::string DisplayInformationProblem(const DisplayInformationChoices& fields);

} // namespace operations
