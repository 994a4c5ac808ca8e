#pragma once
// The termios backend: real serial ports, USB adapters and pseudo-terminals.
#include <memory>
#include <string>

namespace serial {

class PortDevice;

// Opens a tty exclusively (advisory lock and TIOCEXCL), raw, without making it the
// controlling terminal, and asks its driver for low latency (see low_latency_linux.h).
// nullptr when it is missing, busy, not a tty or not ours; then *error, when
// given, holds the errno of the step that failed (the advisory lock held
// elsewhere gives EWOULDBLOCK, TIOCEXCL held elsewhere EBUSY).
std::shared_ptr<PortDevice> openTermiosPort(const std::string& path, int* error = nullptr);

} // namespace serial
