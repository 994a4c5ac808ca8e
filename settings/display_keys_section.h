#pragma once
// [DisplayKeys]: the setting modes' keys, when they differ from the built-in ones.
//   UserEntry    two capital letters
//   UserExit     three capital letters
//   FactoryEntry, FactoryExit   ten hexadecimal digits each
// A value of the wrong form is ignored; a pair of guards that do not fit
// together falls back to the built-in ones.
#include "settings/private_profile.h"

namespace settings {

void LoadDisplayKeys(const PrivateProfile& ini);

} // namespace settings
