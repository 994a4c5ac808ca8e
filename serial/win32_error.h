#pragma once
// What a Win32 error from a COM port means for the port. All of the Win32
// backend's error handling goes through this one mapping.
#include <cstdint>
#include <string>

namespace serial::win32 {

enum class CommErrorKind {
    Gone,     // the device went away: an adapter pulled (each driver says it its own way)
    Aborted,  // a purge or a cancel ended the call
    Failed,   // anything else
};

// After the port was opened. ERROR_ACCESS_DENIED means "gone" here; at open it
// means another program holds the port (see open_failure_win32.cpp).
CommErrorKind classifyCommError(uint32_t error);

// "The system cannot find the file specified. (error 2)": the system's text
// where it has one, and the number.
std::string errorText(uint32_t error);

// A port that opened but took no settings (GetCommState refused): the open
// fails with this bit (the application bit of Win32 error numbers) over the
// refusal's own error number.
constexpr uint32_t NoCommStateBit = 0x20000000;

} // namespace serial::win32
