#include "serial/termios_port.h"

#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "serial/line_events.h"
#include "serial/low_latency_linux.h"
#include "serial/port_device.h"
#include "serial/port_shutdown.h"
#include "serial/termios2_linux.h"
#include "serial/termios_errno.h"

namespace serial {
namespace {

using Clock = PortDevice::Clock;
using namespace std::chrono_literals;

// While output is held for DSR the line is looked at this often: the kernel's own
// wait for a modem-line change (TIOCMIWAIT) cannot be woken when the port closes.
constexpr auto DsrCheckInterval = 10ms;
// Bounds of one wait for the transmitter to empty; a step lasts about as long as
// the queued characters take on the line.
constexpr auto DrainStepMin = 1ms;
constexpr auto DrainStepMax = 50ms;
constexpr size_t ReadChunk = 4096;
// Packets handed to the kernel in one call on a device without an output queue.
constexpr size_t RunPieces = 64;

// poll()'s time-out for a deadline, rounded up so that a wait that times out has
// really reached it.
int msUntil(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
}

void signalEventFd(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drainEventFd(int fd)
{
    uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

constexpr auto Forever = Clock::time_point::max();

// Polls until the deadline (Forever: no limit). A signal interrupts poll() at any
// time, so a retry waits only for what is left of the time, never the whole
// time-out again: a timer or child signal every so often must not stretch a wait
// without end.
int pollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline)
{
    int n;
    do {
        n = ::poll(fds, count, deadline == Forever ? -1 : msUntil(deadline));
    } while (n < 0 && errno == EINTR);
    return n;
}

// A descriptor closed when it leaves scope, unless handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void release() { fd_ = -1; }

private:
    int fd_;
};

class TermiosPort final : public ShutdownPort {
public:
    TermiosPort(int fd, int wakeFd, int purgeFd, bool lowLatencySet);
    ~TermiosPort() override;

    intptr_t handle() const override { return handle_; }
    bool readSettings(LineSettings& out) override;
    bool writeSettings(const LineSettings& settings) override;
    WriteResult write(const uint8_t* data, size_t size, Clock::time_point deadline, bool holdForDsr,
                      std::mutex& startLock) override;
    size_t writeRun(std::span<const PacketView> packets, std::chrono::milliseconds timeout, bool holdForDsr,
                    std::mutex& startLock, const PacketDone& done) override;
    void purgeTransmit() override;
    void drainTransmit(Clock::time_point deadline) override;
    uint32_t waitEvent() override;
    void purgeReceive() override;
    void setRts(bool on) override { setLine(TIOCM_RTS, on); }
    void setDtr(bool on) override { setLine(TIOCM_DTR, on); }
    uint32_t modemStatus() override;
    bool hasModemLines() const override { return modemLines_; }

private:
    // The helpers that take no lock of their own run with the device in use
    // (useDevice) and closing() checked.
    IoStatus waitWritable(Clock::time_point deadline, uint64_t generation);
    IoStatus nothingTaken(ssize_t n, int err, Clock::time_point deadline, uint64_t generation);
    IoStatus waitForDsr(Clock::time_point deadline, uint64_t generation);
    IoStatus waitSent(Clock::time_point deadline, uint64_t generation);
    int outputQueued() const;
    std::chrono::milliseconds lineTimeStep(int queued) const;
    void dropHeldOutput();
    void flushHeldOutput();
    void takeUp() override;
    size_t receiveAvailable(short revents);
    size_t readIntoQueue();
    uint32_t lineErrorEvents();
    int modemBits(int& bits) const;
    void driveLine(int bit, bool on);
    void setLine(int bit, bool on);
    uint32_t outputLineFlags(bool rtsHandshake) const;
    bool transmitterEmpty() const;
    void failed(int err);
    void wakeWaits() override;
    void awaitWake() override;
    void closeDevice() override;

    // -1 once closed; used only with the device in use (see ShutdownPort).
    int fd_;
    const intptr_t handle_;
    const int wakeFd_;  // readable for good from shutdown on
    const int purgeFd_; // signalled by each transmit purge
    // Set by a purge before it signals purgeFd_: a write that starts drains the
    // descriptor only then, not with a read that finds nothing on every packet.
    std::atomic<bool> purgeSignalled_{false};
    std::atomic<uint32_t> bitRate_{9600};
    // Held from a read of the descriptor until its bytes are in the input queue, so
    // that the receive worker and a reader taking up bytes keep them in order, and a
    // purge cannot fall between the two.
    std::mutex receiveLock_;
    bool modemLines_ = false;
    // The device keeps no output queue: what write() takes has reached the far
    // end (a pseudo-terminal slave).
    bool directOutput_ = false;
    // The driver's line-error counters, where it keeps them (receive worker only).
    bool counters_ = false;
    // The open asked the driver for low latency and it took it: the close puts it back.
    const bool lowLatencySet_;
    serial_icounter_struct lastCounts_{};
};

TermiosPort::TermiosPort(int fd, int wakeFd, int purgeFd, bool lowLatencySet)
    : fd_(fd), handle_(fd), wakeFd_(wakeFd), purgeFd_(purgeFd), lowLatencySet_(lowLatencySet)
{
    // A pseudo-terminal answers the modem-line and counter requests with an error.
    int bits = 0;
    modemLines_ = modemBits(bits) == 0;
    counters_ = ::ioctl(fd_, TIOCGICOUNT, &lastCounts_) == 0;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode)) {
        const unsigned type = ::major(st.st_rdev);
        directOutput_ = (type >= UNIX98_PTY_SLAVE_MAJOR && type < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
                        type == PTY_SLAVE_MAJOR;
    }
    LineSettings current;
    if (kernel_line::read(fd_, current) == 0)
        bitRate_ = current.baudRate;
}

TermiosPort::~TermiosPort()
{
    closeDevice();
    ::close(wakeFd_);
    ::close(purgeFd_);
}

// ---- settings ----

bool TermiosPort::readSettings(LineSettings& out)
{
    const auto use = useDevice();
    if (closing())
        return false;
    LineSettings settings = out;
    if (const int err = kernel_line::read(fd_, settings)) {
        failed(err);
        return false;
    }
    settings.flags |= outputLineFlags(settings.flags & lineflag::RtsHandshake);
    out = settings;
    return true;
}

bool TermiosPort::writeSettings(const LineSettings& settings)
{
    const auto use = useDevice();
    if (closing() || gone())
        return false;
    if (const int err = kernel_line::apply(fd_, settings)) {
        failed(err);
        return false;
    }
    bitRate_ = settings.baudRate;
    // Applying the record sets the output lines it controls, as a serial driver
    // does; Linux has no DTR input handshake, so the handshake keeps the line on.
    using namespace lineflag;
    const uint32_t dtr = settings.flags & DtrMask;
    const uint32_t rts = settings.flags & RtsMask;
    driveLine(TIOCM_DTR, dtr == DtrEnable || dtr == DtrHandshake);
    driveLine(TIOCM_RTS, rts == RtsEnable || rts == RtsHandshake);
    return true;
}

uint32_t TermiosPort::outputLineFlags(bool rtsHandshake) const
{
    // Without modem lines the levels are those of a port just opened.
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (modemLines_)
        modemBits(bits);
    uint32_t flags = (bits & TIOCM_DTR) ? lineflag::DtrEnable : 0;
    if (!rtsHandshake && (bits & TIOCM_RTS))
        flags |= lineflag::RtsEnable;
    return flags;
}

// ---- transmit ----

WriteResult TermiosPort::write(const uint8_t* data, size_t size, Clock::time_point deadline, bool holdForDsr,
                               std::mutex& startLock)
{
    // A purge from before this write concerns it no more. A signal that lands
    // after the drain belongs to a generation this write already sees; the waits
    // below drain it when they find it.
    if (purgeSignalled_.exchange(false))
        drainEventFd(purgeFd_);
    const uint64_t generation = purgeGeneration();
    if (const auto stop = stopReason(generation))
        return {*stop, 0};
    if (holdForDsr && modemLines_) {
        const IoStatus held = waitForDsr(deadline, generation);
        if (held != IoStatus::Ok)
            return {held, 0};
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n;
        int err;
        {
            // The same order as a purge: transmit lock, then the descriptor.
            std::lock_guard start(startLock);
            const auto use = useDevice();
            if (const auto stop = stopReason(generation))
                return {*stop, done};
            n = ::write(fd_, data + done, size - done);
            err = errno;
        }
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const IoStatus status = nothingTaken(n, err, deadline, generation);
        if (status == IoStatus::TimedOut)
            dropHeldOutput();
        if (status != IoStatus::Ok)
            return {status, done};
    }
    // One packet in the kernel's output queue at a time: a packet is done when its
    // bytes have left, so a time-out that drops what the queue still holds drops
    // this packet's bytes only, never those of a packet already counted as sent.
    const IoStatus sent = waitSent(deadline, generation);
    if (sent == IoStatus::TimedOut)
        dropHeldOutput();
    return {sent, done};
}

// A write that took nothing: Ok to try again (after waiting for room), or why
// the packet ends.
IoStatus TermiosPort::nothingTaken(ssize_t n, int err, Clock::time_point deadline, uint64_t generation)
{
    switch (classifyErrno(n == 0 ? EAGAIN : err)) {
    case TtyErrno::Retry: return IoStatus::Ok;
    case TtyErrno::Wait: return waitWritable(deadline, generation);
    case TtyErrno::Gone: vanish(); return IoStatus::Gone;
    default: return IoStatus::Failed;
    }
}

// Where the device keeps an output queue (a UART), packets go one at a time, each
// done when it has left (see write). Where it keeps none, waiting for a packet to
// leave is empty, and consecutive packets go to the kernel in one writev: each
// still ends with its own result and its own time-out, counted from when the one
// before it was taken, as if written one by one.
size_t TermiosPort::writeRun(std::span<const PacketView> packets, std::chrono::milliseconds timeout,
                             bool holdForDsr, std::mutex& startLock, const PacketDone& done)
{
    if (!directOutput_ || (holdForDsr && modemLines_))
        return PortDevice::writeRun(packets, timeout, holdForDsr, startLock, done);
    if (purgeSignalled_.exchange(false))
        drainEventFd(purgeFd_);
    const uint64_t generation = purgeGeneration();
    size_t index = 0;  // the packet being written
    size_t offset = 0; // of its bytes, taken by the kernel
    auto deadline = packetDeadline(timeout);
    // Ends the current packet; false when the run ends with it.
    auto finish = [&](IoStatus status) {
        const bool more = done(index, {status, offset}) && status == IoStatus::Ok;
        ++index;
        offset = 0;
        deadline = packetDeadline(timeout);
        return more;
    };
    while (index < packets.size()) {
        if (offset == packets[index].size) {
            if (!finish(IoStatus::Ok))
                return index;
            continue;
        }
        iovec pieces[RunPieces];
        size_t count = 0;
        for (size_t k = index; k < packets.size() && count < RunPieces; ++k, ++count) {
            const size_t skip = k == index ? offset : 0;
            pieces[count].iov_base = const_cast<uint8_t*>(packets[k].data + skip);
            pieces[count].iov_len = packets[k].size - skip;
        }
        ssize_t n;
        int err;
        {
            std::lock_guard start(startLock);
            const auto use = useDevice();
            if (const auto stop = stopReason(generation)) {
                finish(*stop);
                return index;
            }
            n = ::writev(fd_, pieces, static_cast<int>(count));
            err = errno;
        }
        if (n > 0) {
            for (size_t taken = static_cast<size_t>(n); taken > 0;) {
                const size_t step = std::min(taken, packets[index].size - offset);
                offset += step;
                taken -= step;
                if (offset == packets[index].size && !finish(IoStatus::Ok))
                    return index;
            }
            continue;
        }
        const IoStatus status = nothingTaken(n, err, deadline, generation);
        if (status != IoStatus::Ok) {
            finish(status);
            return index;
        }
    }
    return index;
}

// Waits until the kernel's output queue is empty. There is no event for that
// which a close could interrupt (tcdrain cannot be woken), so it looks again
// after about the time the queued characters take on the line.
IoStatus TermiosPort::waitSent(Clock::time_point deadline, uint64_t generation)
{
    const auto use = useDevice();
    for (;;) {
        if (const auto stop = stopReason(generation))
            return *stop;
        const int queued = outputQueued();
        if (queued <= 0)
            return IoStatus::Ok;
        const auto now = Clock::now();
        if (now >= deadline)
            return IoStatus::TimedOut;
        pollfd fds[] = {{wakeFd_, POLLIN, 0}, {purgeFd_, POLLIN, 0}};
        pollUntil(fds, 2, std::min(deadline, now + lineTimeStep(queued)));
        if (!purgedSince(generation) && (fds[1].revents & POLLIN))
            drainEventFd(purgeFd_); // a purge that came before this write started
    }
}

// Bytes the kernel holds for sending; 0 where the device keeps no output queue of
// its own (a pseudo-terminal hands them straight to the far end). Called with
// the device in use.
int TermiosPort::outputQueued() const
{
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

// One step of a wait for queued output: about ten bits a character on the line.
std::chrono::milliseconds TermiosPort::lineTimeStep(int queued) const
{
    const uint32_t rate = std::max<uint32_t>(bitRate_, 1);
    const auto lineTime =
        std::chrono::milliseconds((static_cast<int64_t>(std::max(queued, 1)) * 10000 + rate - 1) / rate);
    return std::clamp<std::chrono::milliseconds>(lineTime, DrainStepMin, DrainStepMax);
}

// Output waits in the kernel while the far end holds it (CTS off, XOFF received).
IoStatus TermiosPort::waitWritable(Clock::time_point deadline, uint64_t generation)
{
    const auto use = useDevice();
    for (;;) {
        // Checked before each wait too: a purge whose signal was drained below
        // must not leave this wait sleeping until the deadline.
        if (const auto stop = stopReason(generation))
            return *stop;
        pollfd fds[] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}, {purgeFd_, POLLIN, 0}};
        const int n = pollUntil(fds, 3, deadline);
        if (const auto stop = stopReason(generation))
            return *stop;
        if (n < 0)
            return IoStatus::Failed;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            vanish();
            return IoStatus::Gone;
        }
        if (fds[0].revents & POLLOUT)
            return IoStatus::Ok;
        if (n == 0 && Clock::now() >= deadline)
            return IoStatus::TimedOut;
        if (fds[2].revents & POLLIN)
            drainEventFd(purgeFd_); // a purge that came before this write started
    }
}

// Linux has no DSR output flow control in the kernel, so the port holds each
// packet itself until DSR is on.
IoStatus TermiosPort::waitForDsr(Clock::time_point deadline, uint64_t generation)
{
    const auto use = useDevice();
    for (;;) {
        if (const auto stop = stopReason(generation))
            return *stop;
        int bits = 0;
        if (const int err = modemBits(bits)) {
            failed(err);
            return gone() ? IoStatus::Gone : IoStatus::Ok; // cannot tell: nothing holds
        }
        if (bits & TIOCM_DSR)
            return IoStatus::Ok;
        const auto now = Clock::now();
        if (now >= deadline)
            return IoStatus::TimedOut;
        pollfd fds[] = {{wakeFd_, POLLIN, 0}, {purgeFd_, POLLIN, 0}};
        pollUntil(fds, 2, std::min(deadline, now + DsrCheckInterval));
        if (!purgedSince(generation) && (fds[1].revents & POLLIN))
            drainEventFd(purgeFd_); // a purge that came before this write started
    }
}

// A packet that timed out is not sent later: what the kernel still holds of it is
// dropped (only this packet is there, see write).
void TermiosPort::dropHeldOutput()
{
    const auto use = useDevice();
    if (!closing())
        flushHeldOutput();
}

// Flushes the kernel's output queue when it holds bytes. Where it holds none the
// flush is left out: on a pseudo-terminal it would drop what the far end has not
// read yet, bytes that left this port long ago. Called with the device in use.
void TermiosPort::flushHeldOutput()
{
    if (outputQueued() > 0)
        kernel_line::flush(fd_, false, true);
}

void TermiosPort::purgeTransmit()
{
    const auto use = useDevice();
    if (closing())
        return;
    flushHeldOutput();
    notePurge();
    purgeSignalled_.store(true);
    signalEventFd(purgeFd_);
}

void TermiosPort::drainTransmit(Clock::time_point deadline)
{
    const auto use = useDevice();
    for (;;) {
        if (closing() || gone())
            return;
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0)
            return; // no output queue to watch
        if (queued <= 0 && transmitterEmpty())
            return;
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        pollfd wake{wakeFd_, POLLIN, 0};
        pollUntil(&wake, 1, std::min(deadline, now + lineTimeStep(queued)));
    }
}

// The queue can be empty while the last character is still in the shift
// register; a half-duplex line must not turn round before it has left.
bool TermiosPort::transmitterEmpty() const
{
    int lsr = 0;
    if (::ioctl(fd_, TIOCSERGETLSR, &lsr) != 0)
        return true; // the driver does not tell
    return (lsr & TIOCSER_TEMT) != 0;
}

// ---- receive ----

uint32_t TermiosPort::waitEvent()
{
    const auto use = useDevice();
    for (;;) {
        if (receiveEnded())
            return 0;
        // A full input queue leaves the rest in the kernel, where flow control acts;
        // the descriptor is not watched meanwhile, or it would stay readable.
        if (input_.space() == 0) {
            input_.waitSpace(Clock::now() + 1h);
            continue;
        }
        pollfd fds[] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (pollUntil(fds, 2, Forever) < 0) {
            vanish();
            continue;
        }
        if (closing())
            return 0;
        uint32_t events = receiveAvailable(fds[0].revents) ? EV_RXCHAR : 0;
        events |= lineErrorEvents();
        if (events)
            return events;
    }
}

// Receive worker: reads what the kernel holds, as far as the input queue has room.
// The device is gone when it hung up or reads end-of-file after it was readable.
size_t TermiosPort::receiveAvailable(short revents)
{
    const size_t queued = (revents & POLLIN) ? readIntoQueue() : 0;
    if (revents & (POLLHUP | POLLERR | POLLNVAL))
        vanish();
    return queued;
}

// A reader of the port: the bytes that arrived while the receive worker waits for
// its notification to be handled are in the kernel still; they are taken up here
// so that the handler counts and reads the whole of what has come.
void TermiosPort::takeUp()
{
    const auto use = useDevice();
    if (!closing() && !gone())
        readIntoQueue();
}

// Moves bytes from the descriptor to the input queue until the kernel has no more
// or the queue is full (the rest stays in the kernel, where flow control acts).
// Called with the device in use.
size_t TermiosPort::readIntoQueue()
{
    std::lock_guard order(receiveLock_);
    size_t queued = 0;
    uint8_t buffer[ReadChunk];
    for (size_t room; (room = std::min(input_.space(), sizeof buffer)) > 0;) {
        const ssize_t n = ::read(fd_, buffer, room);
        if (n > 0) {
            const size_t taken = input_.push(buffer, static_cast<size_t>(n));
            queued += taken;
            if (taken < static_cast<size_t>(n))
                noteErrors(CE_OVERRUN); // the queue shrank under the read
            if (static_cast<size_t>(n) < room)
                break;
            continue;
        }
        const TtyErrno meaning = n == 0 ? TtyErrno::Gone : classifyErrno(errno);
        if (meaning == TtyErrno::Retry)
            continue;
        if (meaning != TtyErrno::Wait)
            vanish(); // an error that would repeat on every wake-up
        break;
    }
    return queued;
}

// Frame, parity and overrun errors and breaks, from the driver's counters.
uint32_t TermiosPort::lineErrorEvents()
{
    if (!counters_)
        return 0;
    serial_icounter_struct now{};
    if (::ioctl(fd_, TIOCGICOUNT, &now) != 0)
        return 0;
    uint32_t errors = 0;
    if (now.frame != lastCounts_.frame)
        errors |= CE_FRAME;
    if (now.parity != lastCounts_.parity)
        errors |= CE_RXPARITY;
    if (now.overrun != lastCounts_.overrun || now.buf_overrun != lastCounts_.buf_overrun)
        errors |= CE_OVERRUN;
    const bool brk = now.brk != lastCounts_.brk;
    lastCounts_ = now;
    if (brk)
        errors |= CE_BREAK;
    if (!errors)
        return 0;
    noteErrors(errors);
    return ((errors & CE_LINE_ERRORS) ? EV_ERR : 0) | (brk ? EV_BREAK : 0);
}

void TermiosPort::purgeReceive()
{
    const auto use = useDevice();
    std::lock_guard order(receiveLock_);
    if (!closing())
        kernel_line::flush(fd_, true, false);
    input_.clear();
}

// ---- modem lines ----

int TermiosPort::modemBits(int& bits) const
{
    return ::ioctl(fd_, TIOCMGET, &bits) == 0 ? 0 : errno;
}

void TermiosPort::driveLine(int bit, bool on)
{
    if (!modemLines_ || gone())
        return;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0)
        failed(errno);
}

void TermiosPort::setLine(int bit, bool on)
{
    const auto use = useDevice();
    if (!closing())
        driveLine(bit, on);
}

uint32_t TermiosPort::modemStatus()
{
    const auto use = useDevice();
    int bits = 0;
    if (closing() || !modemLines_ || modemBits(bits) != 0)
        return 0;
    return ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0);
}

// ---- the device's end ----

void TermiosPort::failed(int err)
{
    if (classifyErrno(err) == TtyErrno::Gone)
        vanish();
}

void TermiosPort::wakeWaits()
{
    signalEventFd(wakeFd_);
}

void TermiosPort::awaitWake()
{
    pollfd wake{wakeFd_, POLLIN, 0};
    pollUntil(&wake, 1, Forever);
}

void TermiosPort::closeDevice()
{
    if (fd_ < 0)
        return;
    // The exclusive flag belongs to the tty, not to this descriptor: a
    // pseudo-terminal slave held open elsewhere would keep it after the close.
    // Output still held by flow control would make close() wait for the driver's
    // closing time (30 s by default) for a line that may never come on.
    flushHeldOutput();
    if (lowLatencySet_)
        low_latency::restore(fd_);
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace

std::shared_ptr<PortDevice> openTermiosPort(const std::string& path, int* error)
{
    auto fail = [error](int err) {
        if (error)
            *error = err;
        return nullptr;
    };
    if (path.empty())
        return fail(ENOENT);
    Descriptor device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!device.valid())
        return fail(errno);
    if (!::isatty(device.get()))
        return fail(errno);
    // Exclusive as a COM port is. TIOCEXCL does not stop root, and the tool often
    // runs as root, so the advisory lock is what keeps a second opener out.
    if (::flock(device.get(), LOCK_EX | LOCK_NB) != 0 || ::ioctl(device.get(), TIOCEXCL) != 0)
        return fail(errno);
    Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const int wakeError = errno;
    Descriptor purge(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const int purgeError = errno;
    std::shared_ptr<PortDevice> port;
    int err = !wake.valid() ? wakeError : !purge.valid() ? purgeError : kernel_line::setRaw(device.get());
    if (err == 0) {
        const bool lowLatency = low_latency::request(device.get());
        try {
            port = std::make_shared<TermiosPort>(device.get(), wake.get(), purge.get(), lowLatency);
            device.release();
            wake.release();
            purge.release();
        } catch (const std::bad_alloc&) {
            err = ENOMEM;
            if (lowLatency)
                low_latency::restore(device.get());
        }
    }
    if (!port) {
        ::ioctl(device.get(), TIOCNXCL);
        return fail(err);
    }
    return port;
}

} // namespace serial
