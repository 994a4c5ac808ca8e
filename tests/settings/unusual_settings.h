#pragma once
// Stored settings with every member away from its default, so that a key read
// into the wrong member or with the wrong type, or a choice taken from the
// wrong setting, shows.
#include "settings/stored_settings.h"

namespace testsettings {

inline settings::StoredSettings Unusual()
{
    settings::StoredSettings s;
    s.writeSerial = true;
    s.makerName = "ACME";
    s.modelName = "VQ-R999";
    s.codePage = 9;
    s.international = 12;
    s.poStatus = true;
    s.transBuf = true;
    s.pass20x2 = false;
    s.pass256x64 = false;
    s.poMacro = true;
    s.emulate41x = false;
    s.commandDefault = true;
    s.enableWithInit = true;
    s.enableMaceo = true;
    s.baudRate = 6;
    s.portNo = 7;
    s.charSize = 7;
    s.parityBits = "Odd";
    s.stopBits = "1.5";
    return s;
}

} // namespace testsettings
