#pragma once
// What an errno value from a tty means for the port. All of the termios backend's
// error handling goes through this one mapping.
namespace serial {

enum class TtyErrno {
    Retry,       // interrupted by a signal: do it again
    Wait,        // nothing to read, no room to write: wait for the descriptor
    Unsupported, // this device cannot do that (a pseudo-terminal has no modem lines)
    Gone,        // the device vanished: adapter pulled, peer hung up
    NotYours,    // another user or process has the device
    Failed,      // anything else
};

TtyErrno classifyErrno(int err);

} // namespace serial
