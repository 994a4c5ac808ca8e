// Loaded into the emulator (LD_PRELOAD) for the real-driver lane. The emulated
// UART's far end is a pseudo-terminal, which has no modem lines: the emulator's
// TIOCMGET and TIOCMSET on it would fail and the guest would see every line off.
// This library answers them for that one pseudo-terminal from the shared state
// file, so that the guest sees DSR, CTS and DCD as the far end drives them and the
// far end sees the guest's DTR and RTS. It also records the line settings the
// emulator passes on (a pseudo-terminal would force them to 8N1) and counts the
// bytes sent by the level of RTS.
//
//   VQR_LANE_STATE  the state file (created by the lane's host side)
//   VQR_LANE_TTY    the pseudo-terminal slave wired to the guest's UART
#include <dlfcn.h>
#include <stdarg.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/modem_state_file.h"

namespace {

struct Shim {
    sim::ModemState* state = nullptr;
    dev_t line = 0;
    int (*realIoctl)(int, unsigned long, void*) = nullptr;
    int (*realTcsetattr)(int, int, const termios*) = nullptr;
    ssize_t (*realWrite)(int, const void*, size_t) = nullptr;
    ssize_t (*realWritev)(int, const iovec*, int) = nullptr;

    Shim()
    {
        realIoctl = reinterpret_cast<decltype(realIoctl)>(dlsym(RTLD_NEXT, "ioctl"));
        realTcsetattr = reinterpret_cast<decltype(realTcsetattr)>(dlsym(RTLD_NEXT, "tcsetattr"));
        realWrite = reinterpret_cast<decltype(realWrite)>(dlsym(RTLD_NEXT, "write"));
        realWritev = reinterpret_cast<decltype(realWritev)>(dlsym(RTLD_NEXT, "writev"));
        const char* statePath = std::getenv("VQR_LANE_STATE");
        const char* ttyPath = std::getenv("VQR_LANE_TTY");
        struct stat st{};
        if (!statePath || !ttyPath || ::stat(ttyPath, &st) != 0)
            return;
        std::string error;
        state = sim::mapModemState(statePath, false, error);
        line = st.st_rdev;
    }

    bool isLine(int fd) const
    {
        struct stat st{};
        return state && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == line;
    }

    void setNear(unsigned bits)
    {
        bits &= TIOCM_DTR | TIOCM_RTS;
        const unsigned before = state->nearLines.exchange(bits);
        if ((before ^ bits) & TIOCM_RTS)
            state->rtsChanges.fetch_add(1);
        if (before != bits) // the far end may wait for the change (a futex in the shared file)
            ::syscall(SYS_futex, &state->nearLines, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }

    int modemIoctl(unsigned long request, int* arg)
    {
        const unsigned nearBits = state->nearLines.load();
        switch (request) {
        case TIOCMGET: *arg = static_cast<int>(nearBits | (state->farLines.load() & ~state->farUnwired.load())); return 0;
        case TIOCMSET: setNear(static_cast<unsigned>(*arg)); return 0;
        case TIOCMBIS: setNear(nearBits | static_cast<unsigned>(*arg)); return 0;
        case TIOCMBIC: setNear(nearBits & ~static_cast<unsigned>(*arg)); return 0;
        default: return -1;
        }
    }

    void sent(ssize_t n)
    {
        if (n <= 0)
            return;
        auto& counter = (state->nearLines.load() & TIOCM_RTS) ? state->bytesRtsOn : state->bytesRtsOff;
        counter.fetch_add(static_cast<uint64_t>(n));
    }

    void record(const termios* t)
    {
        static const struct {
            speed_t code;
            uint32_t rate;
        } rates[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
                     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
                     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                     {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
                     {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
        const speed_t code = cfgetospeed(t);
        uint32_t rate = 0;
        for (const auto& r : rates)
            if (r.code == code)
                rate = r.rate;
        const tcflag_t size = t->c_cflag & CSIZE;
        state->bitRate = rate;
        state->dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
        state->parity = !(t->c_cflag & PARENB) ? 'N' : (t->c_cflag & PARODD) ? 'O' : 'E';
        state->stopBits = (t->c_cflag & CSTOPB) ? 2 : 1;
        state->settingsCount.fetch_add(1);
    }
};

Shim& shim()
{
    static Shim instance;
    return instance;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    Shim& s = shim();
    if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) && s.isLine(fd))
        return s.modemIoctl(request, static_cast<int*>(arg));
    return s.realIoctl(fd, request, arg);
}

extern "C" int tcsetattr(int fd, int action, const termios* t) noexcept
{
    Shim& s = shim();
    if (t && s.isLine(fd))
        s.record(t);
    return s.realTcsetattr(fd, action, t);
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    Shim& s = shim();
    const ssize_t n = s.realWrite(fd, data, size);
    if (s.isLine(fd))
        s.sent(n);
    return n;
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count)
{
    Shim& s = shim();
    const ssize_t n = s.realWritev(fd, iov, count);
    if (s.isLine(fd))
        s.sent(n);
    return n;
}
