#pragma once
// The memory-switch set-up's controller steps after the open, as the window runs
// them: find the display, enter user setting mode, write switches 1 and 5, leave
// the mode. Nothing past the search when the display was not found.
#include "display/vqr.h"

namespace lane {

inline constexpr const char* Msw1Pattern = "10222222";
inline constexpr const char* Msw5Pattern = "01102222";

// True when the display was found (and the switches were written).
inline bool memorySwitchSetUp(TVQR& vqr)
{
    vqr.GetConnectionLine();
    if (!vqr.Identified && !vqr.DsrLineFound && !vqr.CtsLineFound)
        return false;
    vqr.UserModeIn();
    vqr.WriteMSW(1, Msw1Pattern);
    vqr.WriteMSW(5, Msw5Pattern);
    vqr.UserModeOut();
    return true;
}

} // namespace lane
