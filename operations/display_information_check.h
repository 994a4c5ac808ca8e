#pragma once
// The Display Information fields are checked before anything is sent: each
// goes to the display as single bytes, in one maker-area record.
#include <string>

#include "operations/choices.h"

namespace operations {

// The first problem ("Serial No. is longer than 91 characters."), or empty
// when every field can be stored.
std::string DisplayInformationProblem(const DisplayInformationChoices& fields);

} // namespace operations
