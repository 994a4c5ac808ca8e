// Loaded (LD_PRELOAD) into a program that drives serial lines which are really
// pseudo-terminals: QEMU for the real-driver lane, Wine for the Windows tests,
// the Linux vqr-setup beside them in the Wine benchmark. A pseudo-terminal has no
// modem lines: TIOCMGET, TIOCMSET and TIOCGICOUNT on it fail, and the program
// would see every line off (Wine's EscapeCommFunction, GetCommModemStatus and
// WaitCommEvent fail with error 50). This library answers them for the given
// pseudo-terminals from a shared state file each, so that the program sees DSR,
// CTS and DCD as the far end (a test, the lane's host side or vqr-sim) drives
// them and the far end sees the program's DTR and RTS. It also records the line
// settings the program asks for and hands the pseudo-terminal the frame it can
// carry (8 data bits, no parity; it refuses 7 data bits), giving the frame asked
// for back to reads of the settings, as a UART would; and it counts the bytes
// written by the level of RTS.
//
//   VQR_MODEM_TTYS     the pseudo-terminals (or links to them), separated by ':'
//   VQR_MODEM_STATES   their state files, in the same order
//   VQR_MODEM_RECORDS  optional, in the same order (an empty entry: none): a file
//                      that every write to the line is appended to as it returns,
//                      as vqr-sim --record writes what it reads (the time in
//                      microseconds on the monotonic clock, taken on the writing
//                      thread, then the bytes in hex). Set beside the far end's
//                      own record, it tells how late the far end read each byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <linux/futex.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
    int record = -1; // VQR_MODEM_RECORDS' file, or none
};

struct Shim {
    std::vector<Line> lines;
    std::mutex mutex; // a program's threads (Wine's poll thread among them) all ask
    int (*realIoctl)(int, unsigned long, void*) = nullptr;
    int (*realTcsetattr)(int, int, const termios*) = nullptr;
    int (*realTcgetattr)(int, termios*) = nullptr;
    ssize_t (*realWrite)(int, const void*, size_t) = nullptr;
    ssize_t (*realWritev)(int, const iovec*, int) = nullptr;

    Shim()
    {
        realIoctl = reinterpret_cast<decltype(realIoctl)>(dlsym(RTLD_NEXT, "ioctl"));
        realTcsetattr = reinterpret_cast<decltype(realTcsetattr)>(dlsym(RTLD_NEXT, "tcsetattr"));
        realTcgetattr = reinterpret_cast<decltype(realTcgetattr)>(dlsym(RTLD_NEXT, "tcgetattr"));
        realWrite = reinterpret_cast<decltype(realWrite)>(dlsym(RTLD_NEXT, "write"));
        realWritev = reinterpret_cast<decltype(realWritev)>(dlsym(RTLD_NEXT, "writev"));
        const auto ttys = split(std::getenv("VQR_MODEM_TTYS"));
        const auto states = split(std::getenv("VQR_MODEM_STATES"));
        const auto records = split(std::getenv("VQR_MODEM_RECORDS"));
        for (size_t i = 0; i < ttys.size() && i < states.size(); ++i) {
            struct stat st{};
            std::string error;
            if (::stat(ttys[i].c_str(), &st) != 0)
                continue;
            Line line;
            line.device = st.st_rdev;
            line.state = sim::mapModemState(states[i], false, error);
            if (!line.state)
                continue;
            if (i < records.size() && !records[i].empty())
                line.record = ::open(records[i].c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
        if (before != bits) // the far end may wait for the change (a futex in the shared file)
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

    static void sent(Line& line, ssize_t n)
    {
        if (n <= 0)
            return;
        auto& counter = (line.state->nearLines.load() & TIOCM_RTS) ? line.state->bytesRtsOn : line.state->bytesRtsOff;
        counter.fetch_add(static_cast<uint64_t>(n));
    }

    // Appends what a write took to the line's record, in one write of its own.
    void recordSent(Line& line, const std::string& bytes)
    {
        if (line.record < 0 || bytes.empty())
            return;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::string text = std::to_string(static_cast<long long>(us));
        for (const char c : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
            text += hex;
        }
        text += '\n';
        [[maybe_unused]] const ssize_t n = realWrite(line.record, text.data(), text.size());
    }

    void record(Line& line, const termios* t)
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

// What a write took, counted (and recorded) when it went to one of the lines;
// bytes gives the first n bytes written.
template <typename Bytes>
ssize_t counted(int fd, ssize_t n, Bytes bytes)
{
    if (n > 0)
        if (Line* line = shim().lineOf(fd)) {
            Shim::sent(*line, n);
            if (line->record >= 0)
                shim().recordSent(*line, bytes(static_cast<size_t>(n)));
        }
    return n;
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

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    return counted(fd, shim().realWrite(fd, data, size),
                   [data](size_t n) { return std::string(static_cast<const char*>(data), n); });
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count)
{
    return counted(fd, shim().realWritev(fd, iov, count), [iov, count](size_t n) {
        std::string bytes;
        for (int i = 0; i < count && bytes.size() < n; ++i)
            bytes.append(static_cast<const char*>(iov[i].iov_base), std::min(iov[i].iov_len, n - bytes.size()));
        return bytes;
    });
}
