#pragma once
// The kernel's own line settings (termios2, read and written with TCGETS2 and
// TCSETS2), which carry any bit rate rather than a fixed list of speeds. Its
// declarations clash with the C library's <termios.h>, so only termios2_linux.cpp
// includes them; callers see the line settings record and errno values.
#include "serial/line_settings.h"

struct termios2;

namespace serial::kernel_line {

// ---- translation, without a device ----

// Raw mode: bytes pass unchanged both ways, no echo, no signals, no line editing;
// the modem control lines do not hang the port up (CLOCAL) and the receiver is on.
void makeRaw(termios2& t);
// Writes the record's bit rate, frame and flow control into t, keeping the rest.
// False when the record asks for something a UART cannot do (t is then unchanged).
bool encode(const LineSettings& settings, termios2& t);
// The record as far as the kernel's settings tell it; the DTR and RTS levels
// are not part of them (the flag word gets no DTR or RTS bits from here).
void decode(const termios2& t, LineSettings& out);
// Whether the driver kept what a line depends on: data bits, parity, stop bits,
// hardware flow control and the bit rate within the rounding of its divisor.
bool kept(const termios2& asked, const termios2& got);

// ---- on a device; each returns 0 or an errno value ----

int setRaw(int fd);
int read(int fd, LineSettings& out);
// Applies the record and reads it back. A record the line cannot take, or one the
// driver changed on the way in, gives EINVAL and the previous settings are put back.
int apply(int fd, const LineSettings& settings);
// Drops what waits in the kernel's queues (tcflush).
int flush(int fd, bool input, bool output);

} // namespace serial::kernel_line
