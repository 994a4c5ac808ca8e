// Loaded into Wine (LD_PRELOAD) for the Windows tests. Wine maps a COM port to a
// pseudo-terminal, which has no modem lines: Wine's TIOCMGET, TIOCMSET and
// TIOCGICOUNT on it would fail, and with them EscapeCommFunction,
// GetCommModemStatus and WaitCommEvent (error 50). This library answers them for
// those pseudo-terminals from a shared state file each, so that the port sees
// DSR and CTS as the far end (a test, or vqr-sim) drives them and the far end
// sees the port's DTR and RTS. It also records the line settings Wine passes on,
// and hands the pseudo-terminal the frame it can carry (8 data bits, no parity;
// it refuses 7 data bits), as a UART would take the frame asked for.
//
//   VQR_WINE_TTYS    the pseudo-terminals (or links to them), separated by ':'
//   VQR_WINE_STATES  their state files, in the same order
#include <dlfcn.h>
#include <stdarg.h>
#include <linux/futex.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sim/modem_state_file.h"

namespace {

std::vector<std::string> split(const char* text)
{
    std::vector<std::string> parts;
    if (!text)
        return parts;
    std::string s(text);
    for (size_t start = 0;;) {
        const size_t colon = s.find(':', start);
        parts.push_back(s.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

struct Line {
    dev_t device = 0;
    sim::ModemState* state = nullptr;
    // Far-end line changes seen so far, for TIOCGICOUNT (Wine's modem-event wait
    // compares the counters).
    uint32_t lastFar = 0;
    int ctsChanges = 0;
    int dsrChanges = 0;
    int dcdChanges = 0;
    // The frame last asked for (CSIZE, PARENB, PARODD), which the pseudo-terminal
    // does not keep: reads of the settings give it back, as a UART's would.
    bool framed = false;
    tcflag_t frame = 0;
};

struct Shim {
    std::vector<Line> lines;
    std::mutex mutex; // Wine's poll thread and the program's threads both ask
    int (*realIoctl)(int, unsigned long, void*) = nullptr;
    int (*realTcsetattr)(int, int, const termios*) = nullptr;
    int (*realTcgetattr)(int, termios*) = nullptr;

    Shim()
    {
        realTcgetattr = reinterpret_cast<decltype(realTcgetattr)>(dlsym(RTLD_NEXT, "tcgetattr"));
        realIoctl = reinterpret_cast<decltype(realIoctl)>(dlsym(RTLD_NEXT, "ioctl"));
        realTcsetattr = reinterpret_cast<decltype(realTcsetattr)>(dlsym(RTLD_NEXT, "tcsetattr"));
        const auto ttys = split(std::getenv("VQR_WINE_TTYS"));
        const auto states = split(std::getenv("VQR_WINE_STATES"));
        for (size_t i = 0; i < ttys.size() && i < states.size(); ++i) {
            struct stat st{};
            std::string error;
            if (::stat(ttys[i].c_str(), &st) != 0)
                continue;
            Line line;
            line.device = st.st_rdev;
            line.state = sim::mapModemState(states[i], false, error);
            if (line.state)
                lines.push_back(line);
        }
    }

    Line* lineOf(int fd)
    {
        if (lines.empty())
            return nullptr;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
            return nullptr;
        for (Line& line : lines)
            if (line.device == st.st_rdev)
                return &line;
        return nullptr;
    }

    static void setNear(Line& line, unsigned bits)
    {
        bits &= TIOCM_DTR | TIOCM_RTS;
        const unsigned before = line.state->nearLines.exchange(bits);
        if ((before ^ bits) & TIOCM_RTS)
            line.state->rtsChanges.fetch_add(1);
        if (before != bits)
            ::syscall(SYS_futex, &line.state->nearLines, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }

    static unsigned farLines(Line& line)
    {
        const unsigned far = line.state->farLines.load() & ~line.state->farUnwired.load();
        const unsigned changed = far ^ line.lastFar;
        line.ctsChanges += (changed & TIOCM_CTS) ? 1 : 0;
        line.dsrChanges += (changed & TIOCM_DSR) ? 1 : 0;
        line.dcdChanges += (changed & TIOCM_CAR) ? 1 : 0;
        line.lastFar = far;
        return far;
    }

    int modemIoctl(Line& line, unsigned long request, void* arg)
    {
        std::lock_guard lock(mutex);
        int* bits = static_cast<int*>(arg);
        const unsigned nearBits = line.state->nearLines.load();
        switch (request) {
        case TIOCMGET: *bits = static_cast<int>(nearBits | farLines(line)); return 0;
        case TIOCMSET: setNear(line, static_cast<unsigned>(*bits)); return 0;
        case TIOCMBIS: setNear(line, nearBits | static_cast<unsigned>(*bits)); return 0;
        case TIOCMBIC: setNear(line, nearBits & ~static_cast<unsigned>(*bits)); return 0;
        case TIOCGICOUNT: {
            farLines(line);
            auto* counts = static_cast<serial_icounter_struct*>(arg);
            *counts = serial_icounter_struct{};
            counts->cts = line.ctsChanges;
            counts->dsr = line.dsrChanges;
            counts->dcd = line.dcdChanges;
            return 0;
        }
        default: return -1;
        }
    }

    void record(Line& line, const termios* t)
    {
        static const struct {
            speed_t code;
            uint32_t rate;
        } rates[] = {{B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
                     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
                     {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
        const speed_t code = cfgetospeed(t);
        uint32_t rate = 0;
        for (const auto& r : rates)
            if (r.code == code)
                rate = r.rate;
        const tcflag_t size = t->c_cflag & CSIZE;
        line.state->bitRate = rate;
        line.state->dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
        line.state->parity = !(t->c_cflag & PARENB) ? 'N' : (t->c_cflag & PARODD) ? 'O' : 'E';
        line.state->stopBits = (t->c_cflag & CSTOPB) ? 2 : 1;
        line.state->settingsCount.fetch_add(1);
        std::lock_guard lock(mutex);
        line.framed = true;
        line.frame = t->c_cflag & (CSIZE | PARENB | PARODD);
    }
};

Shim& shim()
{
    static Shim instance;
    return instance;
}

bool modemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC ||
           request == TIOCGICOUNT;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    Shim& s = shim();
    if (modemRequest(request))
        if (Line* line = s.lineOf(fd))
            return s.modemIoctl(*line, request, arg);
    return s.realIoctl(fd, request, arg);
}

extern "C" int tcsetattr(int fd, int action, const termios* t) noexcept
{
    Shim& s = shim();
    if (t)
        if (Line* line = s.lineOf(fd)) {
            s.record(*line, t);
            termios carried = *t; // what the pseudo-terminal carries
            carried.c_cflag = (carried.c_cflag & ~(CSIZE | PARENB | PARODD)) | CS8;
            return s.realTcsetattr(fd, action, &carried);
        }
    return s.realTcsetattr(fd, action, t);
}

extern "C" int tcgetattr(int fd, termios* t) noexcept
{
    Shim& s = shim();
    const int result = s.realTcgetattr(fd, t);
    if (result == 0 && t)
        if (Line* line = s.lineOf(fd)) {
            std::lock_guard lock(s.mutex);
            if (line->framed)
                t->c_cflag = (t->c_cflag & ~(CSIZE | PARENB | PARODD)) | line->frame;
        }
    return result;
}
