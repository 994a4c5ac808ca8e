// Only the kernel's headers here: <asm/termbits.h> and the C library's <termios.h>
// define the same names differently.
#include "serial/termios2_linux.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace serial::kernel_line {
namespace {

// Two ends whose clocks differ by a few percent still frame every byte; a driver
// whose divisor lands further off than this cannot serve the rate asked for.
constexpr double SpeedTolerance = 0.03;

tcflag_t sizeBits(uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

uint8_t byteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// A UART sends one and a half stop bits only after 5 data bits (CSTOPB with CS5),
// and cannot send two after 5.
bool validFrame(const LineSettings& s)
{
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || s.parity > lineparity::Even)
        return false;
    switch (s.stopBits) {
    case linestop::One: return true;
    case linestop::OneAndHalf: return s.byteSize == 5;
    case linestop::Two: return s.byteSize != 5;
    default: return false;
    }
}

void encodeFrame(const LineSettings& s, termios2& t)
{
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= sizeBits(s.byteSize);
    if (s.parity != lineparity::None)
        t.c_cflag |= PARENB | (s.parity == lineparity::Odd ? PARODD : 0);
    if (s.stopBits != linestop::One)
        t.c_cflag |= CSTOPB;
}

// The input rate bits left at 0 make the kernel use the output rate for input.
void encodeSpeed(uint32_t baud, termios2& t)
{
    t.c_cflag &= ~(CBAUD | CIBAUD);
    t.c_cflag |= BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

// Linux has no DSR output flow control and no DTR input flow control: those
// are left to the port object (it holds output for DSR) or to the line level.
void encodeFlow(const LineSettings& s, termios2& t)
{
    using namespace lineflag;
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if ((s.flags & OutxCtsFlow) || (s.flags & RtsMask) == RtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (s.flags & OutX)
        t.c_iflag |= IXON;
    if (s.flags & InX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    if ((s.flags & ParityCheck) && s.parity != lineparity::None)
        t.c_iflag |= INPCK;
}

bool speedClose(speed_t asked, speed_t got)
{
    const double diff = asked > got ? asked - got : got - asked;
    return diff <= SpeedTolerance * asked;
}

int getTermios(int fd, termios2& t)
{
    return ::ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno;
}

int setTermios(int fd, const termios2& t)
{
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

} // namespace

void makeRaw(termios2& t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | IUCLC);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool encode(const LineSettings& settings, termios2& t)
{
    if (!validFrame(settings))
        return false;
    encodeSpeed(settings.baudRate, t);
    encodeFrame(settings, t);
    encodeFlow(settings, t);
    return true;
}

void decode(const termios2& t, LineSettings& out)
{
    using namespace lineflag;
    out.baudRate = t.c_ospeed;
    out.byteSize = byteSizeOf(t.c_cflag);
    out.parity = !(t.c_cflag & PARENB) ? lineparity::None
                 : (t.c_cflag & PARODD) ? lineparity::Odd
                                        : lineparity::Even;
    out.stopBits = !(t.c_cflag & CSTOPB) ? linestop::One
                   : out.byteSize == 5   ? linestop::OneAndHalf
                                         : linestop::Two;
    uint32_t flags = Binary;
    if (t.c_iflag & INPCK)
        flags |= ParityCheck;
    if (t.c_cflag & CRTSCTS)
        flags |= OutxCtsFlow | RtsHandshake;
    if (t.c_iflag & IXON)
        flags |= OutX;
    if (t.c_iflag & IXOFF)
        flags |= InX;
    out.flags = flags;
    out.xonChar = static_cast<char>(t.c_cc[VSTART]);
    out.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

bool kept(const termios2& asked, const termios2& got)
{
    constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    return (asked.c_cflag & frame) == (got.c_cflag & frame) && speedClose(asked.c_ospeed, got.c_ospeed);
}

int setRaw(int fd)
{
    termios2 t{};
    if (const int err = getTermios(fd, t))
        return err;
    makeRaw(t);
    return setTermios(fd, t);
}

int read(int fd, LineSettings& out)
{
    termios2 t{};
    if (const int err = getTermios(fd, t))
        return err;
    decode(t, out);
    return 0;
}

int apply(int fd, const LineSettings& settings)
{
    termios2 before{};
    if (const int err = getTermios(fd, before))
        return err;
    termios2 asked = before;
    if (!encode(settings, asked))
        return EINVAL;
    if (const int err = setTermios(fd, asked))
        return err;
    termios2 got{};
    if (const int err = getTermios(fd, got))
        return err;
    if (kept(asked, got))
        return 0;
    // The driver took the record only in part (a pseudo-terminal always makes
    // itself 8 bits without parity): leave the line as it was, not half changed.
    setTermios(fd, before);
    return EINVAL;
}

int flush(int fd, bool input, bool output)
{
    if (!input && !output)
        return 0;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ::ioctl(fd, TCFLSH, which) == 0 ? 0 : errno;
}

} // namespace serial::kernel_line
