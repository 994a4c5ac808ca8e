#pragma once
// Low latency on USB serial adapters: ftdi_sio, for one, hands received bytes up
// only every 16 ms unless the port asks for ASYNC_LOW_LATENCY (TIOCGSERIAL and
// TIOCSSERIAL). The termios backend asks at open and puts the previous setting
// back at close. A driver that refuses (a pseudo-terminal answers ENOTTY, others
// EINVAL or EPERM) is no error: the port works as before, only not faster.
struct serial_struct;

namespace serial::low_latency {

// Asks the driver of fd for low latency. True when this changed the driver's
// setting (restore() at close puts it back); false when it was on already or
// the driver refuses.
bool request(int fd);
// Takes back what request() changed: the low-latency flag off again, the rest of
// the driver's flags as they are now. A refusal is no error.
void restore(int fd);

// The driver's two requests; each returns 0 or an errno value. Tests put stand-ins
// in place (a pseudo-terminal has neither); {} gives the real ioctls back.
struct DriverRequests {
    int (*get)(int fd, serial_struct& info) = nullptr;
    int (*set)(int fd, const serial_struct& info) = nullptr;
};
void setDriverRequests(DriverRequests requests);

} // namespace serial::low_latency
