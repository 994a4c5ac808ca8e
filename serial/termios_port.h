#pragma once
// The termios backend: real serial ports, USB adapters and pseudo-terminals.
#include <memory>
#include <string>

namespace serial {

class PortDevice;

// Opens a tty exclusively (advisory lock and TIOCEXCL), raw, without making it the
// controlling terminal. nullptr when it is missing, busy, not a tty or not ours.
std::shared_ptr<PortDevice> openTermiosPort(const std::string& path);

} // namespace serial
