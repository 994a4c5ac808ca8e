#pragma once
// The Win32 backend: COM ports through the Win32 serial API, opened for
// overlapped input and output.
#include <cstdint>
#include <memory>
#include <string>

namespace serial {

class PortDevice;

// The name CreateFile takes: "COM3" becomes "\\.\COM3" (the only form that
// reaches COM10 and above); a name that holds a backslash is taken as it stands.
std::string win32DeviceName(const std::string& name);

// Opens the port exclusively (Windows ports are never shared) and checks that it
// takes serial settings: a handle can open on something that is no serial port.
// nullptr when it cannot be opened; then *error, when given, holds the Win32
// error of the step that failed (win32::NoCommStateBit over it when the handle
// opened but GetCommState refused).
std::shared_ptr<PortDevice> openWin32Port(const std::string& name, uint32_t* error = nullptr);

} // namespace serial
