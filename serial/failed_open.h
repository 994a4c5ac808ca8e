#pragma once
// A failed TCommX::Open as the display controller keeps it, and its explanation
// for a technician. The explanation is worked out by this platform's own means:
// open_failure_linux.cpp on Linux (errno, sysfs, groups, /proc), open_failure_win32.cpp
// on Windows (the Win32 error, the ports Windows knows).
#include <string>

namespace serial {

struct OpenFailure {
    int portNo = 0;       // COMn
    std::string path;     // the device COMn stands for; empty for a number outside COM1 to COM9
    int error = 0;        // the system's error number of the failed open (errno, or the Win32 error);
                          // 0 when the device opened and setting it up failed
    std::string message;  // the port object's message ("Couldn't open the COM port.")
    // A setting refused after the device opened: the call that refused it
    // ("SetCommState") and its error number, where the backend tells them.
    std::string refusedCall{};
    int refusedError = 0;
};

// A failed open as a report names it: its kind ("missing", "busy",
// "permission", "not a serial port" or "other"), the system's error number,
// and for a port another process holds, that process where the system tells
// it (Linux: from /proc, as fuser finds it; 0 and empty elsewhere).
struct OpenFailureKind {
    std::string kind;
    int error = 0;
    int holderPid = 0;
    std::string holderCommand;
};
OpenFailureKind classifyOpenFailure(const OpenFailure& failure);

// The details text: what COMn stands for, the cause, and the serial ports
// present, each with the [Ports] line that would point COMn at it. Lines end with '\n'.
std::string explainOpenFailure(const OpenFailure& failure);

} // namespace serial
