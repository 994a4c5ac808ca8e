// The termios backend under the port object, over pseudo-terminal pairs: the test
// holds the master end, COM1 points at the slave.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/std_dispatcher.h"
#include "platform/worker_thread.h"
#include "serial/commx.h"
#include "serial/low_latency_linux.h"
#include "serial/open_failure_linux.h"
#include "serial/port_table.h"

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair; the test keeps the master.
class PtyPair {
public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slavePath_ = name;
    }
    ~PtyPair() { hangUp(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void write(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("master write failed");
            done += static_cast<size_t>(n);
        }
    }

    // Reads until n bytes came or nothing came for the time-out.
    std::string read(size_t n, std::chrono::milliseconds timeout = 5s) const
    {
        std::string got;
        while (got.size() < n && readable(timeout)) {
            char buffer[4096];
            const ssize_t r = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0)
                break;
            got.append(buffer, static_cast<size_t>(r));
        }
        return got;
    }

    // Reads until what came ends with the suffix or nothing came for the time-out.
    std::string readThrough(const std::string& suffix, std::chrono::milliseconds timeout = 5s) const
    {
        std::string got;
        while (!got.ends_with(suffix)) {
            const std::string more = read(1, timeout);
            if (more.empty())
                break;
            got += more;
        }
        return got;
    }

    bool readable(std::chrono::milliseconds timeout) const
    {
        pollfd fd{master_, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(timeout.count())) == 1 && (fd.revents & POLLIN);
    }

    // On Linux the termios requests on a master act on its slave.
    termios2 slaveSettings() const
    {
        termios2 t{};
        if (::ioctl(master_, TCGETS2, &t) != 0)
            throw std::runtime_error("TCGETS2 failed");
        return t;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ECommError& e) {
        return e.what();
    }
    return "no error";
}

// The device path and errno an Open's failure carries; error -1 when it did not fail.
struct Failure {
    std::string message;
    std::string path;
    int error = -1;
};

Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ECommError& e) {
        return {e.what(), e.Path(), e.Errno()};
    }
    return {};
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr const char* CannotOpen = "Couldn't open the COM port.";

class TermiosPty : public ::testing::Test {
protected:
    void SetUp() override { serial::PortTable::setDevicePath(1, pty.slavePath()); }
    void TearDown() override
    {
        comm.reset();
        serial::PortTable::reset();
    }

    std::unique_ptr<TCommX> newComm() const { return std::make_unique<TCommX>(ui); }

    // Collects what OnReceive reads.
    void collectReceived()
    {
        comm->OnReceive = [this](TCustomCommX* sender, int size) {
            std::string chunk(static_cast<size_t>(size), '\0');
            const int n = sender->Read(chunk.data(), size);
            if (n > 0)
                received.append(chunk, 0, static_cast<size_t>(n));
        };
    }
    bool receivedAtLeast(size_t n) const
    {
        return ui->processUntil([&] { return received.size() >= n; }, 10s);
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    PtyPair pty;
    std::unique_ptr<TCommX> comm = newComm();
    std::string received;
};

TEST_F(TermiosPty, BytesPassUnchangedBothWays)
{
    collectReceived();
    comm->Open();
    // Bytes a terminal would edit, translate, echo or turn into signals.
    const std::string special = std::string("\r\n\x03\x04\x11\x13\x1a\x7f\xff", 9) + std::string(1, '\0');
    ASSERT_TRUE(comm->WriteString("out" + special));
    EXPECT_EQ(pty.read(3 + special.size()), "out" + special);

    pty.write("in" + special);
    ASSERT_TRUE(receivedAtLeast(2 + special.size()));
    EXPECT_EQ(received, "in" + special);
    EXPECT_FALSE(pty.readable(0ms)) << "the port echoed what it received";

    // More than the input queue and the kernel hold at once, both ways, in order:
    // the receive side waits for room rather than losing bytes.
    const std::string big = pattern(256 * 1024);
    received.clear();
    std::thread writer([&] { pty.write(big); });
    EXPECT_TRUE(receivedAtLeast(big.size()));
    writer.join();
    EXPECT_TRUE(received == big);

    std::string sent;
    std::thread reader([&] { sent = pty.read(big.size()); });
    EXPECT_TRUE(comm->Write(big.data(), static_cast<int>(big.size())));
    reader.join();
    EXPECT_TRUE(sent == big);
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

TEST_F(TermiosPty, SettingsReachTheLine)
{
    comm->Open();
    const termios2 raw = pty.slaveSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));

    struct Rate {
        int bitRate;
        TCommStopBits stop;
    };
    const Rate rates[] = {{1800, csb1}, {2400, csb2},     {4800, csb1},   {9600, csb2},   {14400, csb1},
                          {19200, csb1}, {31250, csb2},   {38400, csb1},  {57600, csb1},  {76800, csb2},
                          {115200, csb1}, {128000, csb1}, {230400, csb2}, {250000, csb1}, {1000000, csb1}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.bitRate);
        comm->SetBitRate(r.bitRate);
        comm->SetStopBit(r.stop);
        const termios2 t = pty.slaveSettings();
        EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(r.bitRate));
        EXPECT_EQ(t.c_ispeed, static_cast<speed_t>(r.bitRate));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.stop == csb2);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }

    struct Flow {
        TCommFlowCtrls flow;
        bool crtscts, ixon, ixoff;
    };
    const Flow flows[] = {{cfcRtsCts, true, false, false},   {cfcDtrDsr, false, false, false},
                          {cfcXonXoff, false, true, true},   {cfcHalfHigh, false, false, false},
                          {cfcHalfLow, false, false, false}, {cfcNone, false, false, false}};
    for (const auto& f : flows) {
        SCOPED_TRACE(static_cast<int>(f.flow));
        comm->SetFlowCtrl(f.flow);
        const termios2 t = pty.slaveSettings();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, f.crtscts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, f.ixon);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, f.ixoff);
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    }
}

// A pseudo-terminal makes itself 8 data bits without parity whatever it is told:
// the port refuses instead of going on with what the driver put in place.
TEST_F(TermiosPty, RefusedSettingsLeaveTheLineAsItWas)
{
    comm->SetBitRate(19200);
    comm->Open();
    struct Case {
        const char* what;
        std::function<void(TCommX&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"7 data bits", [](TCommX& c) { c.SetCharSize(7); }, "A error occurred in set up of communication bits."},
        {"5 data bits", [](TCommX& c) { c.SetCharSize(5); }, "A error occurred in set up of communication bits."},
        {"9 data bits", [](TCommX& c) { c.SetCharSize(9); }, "A error occurred in set up of communication bits."},
        {"odd parity", [](TCommX& c) { c.SetParityBit(cpbOdd); },
         "A error occurred in set up of communication parity bits."},
        {"even parity", [](TCommX& c) { c.SetParityBit(cpbEven); },
         "A error occurred in set up of communication parity bits."},
        {"1.5 stop bits after 8 data bits", [](TCommX& c) { c.SetStopBit(csb1p5); },
         "A error occurred in set up of communication stop bits."},
        {"no bit rate", [](TCommX& c) { c.SetBitRate(0); }, "A error occurred in set up of communication speed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { c.set(*comm); }), c.message);
        const termios2 t = pty.slaveSettings();
        EXPECT_EQ(t.c_ospeed, 19200u);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(comm->IsOpen());
    }
    ASSERT_TRUE(comm->WriteString("still open"));
    EXPECT_EQ(pty.read(10), "still open");

    // The same records refused while closed come up at Open, which closes again.
    auto fresh = newComm();
    fresh->SetParityBit(cpbEven);
    comm->Close();
    EXPECT_EQ(errorOf([&] { fresh->Open(); }), "A error occurred in set up of communication parity bits.");
    EXPECT_FALSE(fresh->IsOpen());
    fresh->SetParityBit(cpbNone);
    EXPECT_NO_THROW(fresh->Open()) << "the failed Open released the device";
}

TEST_F(TermiosPty, OpenIsExclusiveAndReleasedByClose)
{
    comm->Open();
    auto second = newComm();
    const Failure held = failureOf([&] { second->Open(); });
    EXPECT_EQ(held.message, CannotOpen);
    EXPECT_EQ(held.path, pty.slavePath());
    // Root gets past the exclusive flag and finds the lock taken; anyone else is
    // stopped by the flag.
    EXPECT_TRUE(held.error == EWOULDBLOCK || held.error == EBUSY) << held.error;

    // Another opener that asks for the lock is kept out too, root or not; one that
    // does not ask finds the tty exclusive (only root gets past that).
    const int own = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) {
        EXPECT_NE(::flock(own, LOCK_EX | LOCK_NB), 0);
        int exclusive = 0;
        ASSERT_EQ(::ioctl(own, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(own);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    comm->Close();
    const int after = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(after, 0);
    int exclusive = 1;
    ASSERT_EQ(::ioctl(after, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive flag outlived the port";
    ASSERT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0) << "Close kept the lock";
    EXPECT_EQ(errorOf([&] { comm->Open(); }), CannotOpen) << "the port ignored another process's lock";
    ::close(after);

    // Reopening right after Close works, and the line carries bytes again.
    comm->Open();
    comm->Close();
    comm->Open();
    ASSERT_TRUE(comm->WriteString("again"));
    EXPECT_EQ(pty.read(5), "again");
}

TEST_F(TermiosPty, PortsThatCannotBeOpened)
{
    struct Case {
        const char* what;
        int portNo;
        std::string path;
        int error; // the errno the failure carries, with the path
    };
    const Case cases[] = {
        {"missing device", 1, "/dev/vqr-no-such-tty", ENOENT},
        {"not a tty", 1, "/dev/null", ENOTTY},
        {"COM0", 0, "", ENODEV},
        {"COM10", 10, "", ENODEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.path.empty())
            serial::PortTable::setDevicePath(1, c.path);
        comm->SetPortNo(c.portNo);
        const Failure failure = failureOf([&] { comm->Open(); });
        EXPECT_EQ(failure.message, CannotOpen);
        EXPECT_EQ(failure.path, c.path);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_FALSE(comm->IsOpen());
        EXPECT_EQ(comm->Handle(), -1);
    }
}

// A pseudo-terminal has no modem lines: they read off, changing them does
// nothing, and DSR flow control does not hold the output.
TEST_F(TermiosPty, NoModemLinesHoldNothing)
{
    comm->SetFlowCtrl(cfcDtrDsr);
    comm->Open();
    EXPECT_FALSE(comm->CtsOn());
    EXPECT_FALSE(comm->DsrOn());
    comm->SetRts(true);
    comm->SetDtr(true);
    ASSERT_TRUE(comm->WriteString("dsr off"));
    EXPECT_EQ(pty.read(7), "dsr off");
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

TEST_F(TermiosPty, XoffHoldsOutputUntilXon)
{
    collectReceived();
    comm->SetFlowCtrl(cfcXonXoff);
    comm->Open();
    // The byte after XOFF arrives only once XOFF was taken by the line.
    pty.write("\x13x");
    ASSERT_TRUE(receivedAtLeast(1));
    EXPECT_EQ(received, "x") << "XOFF reached the input";

    ASSERT_TRUE(comm->WriteString("held"));
    EXPECT_FALSE(pty.readable(200ms)) << "output went out after XOFF";
    pty.write("\x11");
    EXPECT_EQ(pty.read(4), "held");
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

// The far end reads nothing, so the write waits for room; a purge ends that wait
// at once and nothing of the purged packets goes out afterwards. (A pseudo-terminal
// has no output queue of its own: what was written is at the master already.)
TEST_F(TermiosPty, PurgeAbortsAHeldWrite)
{
    comm->SetTimeOutTrans(60000);
    comm->Open();
    const std::string big = pattern(64 * 1024);
    ASSERT_TRUE(comm->Write(big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(pty.readable(5s));
    comm->PurgeTransmit();
    EXPECT_EQ(comm->TransmitPending(), 0);
    EXPECT_EQ(comm->FailedPackets(), 0u) << "a purged packet is not a failed one";

    ASSERT_TRUE(comm->WriteString("after"));
    const std::string got = pty.readThrough("after");
    ASSERT_TRUE(got.ends_with("after"));
    const size_t before = got.size() - 5;
    EXPECT_LT(before, big.size());
    EXPECT_TRUE(got.substr(0, before) == big.substr(0, before));
}

// The far end vanishes in the middle of a transfer (the master closes, as when
// an adapter is pulled): writes fail, reads end, nothing spins, Close still works.
TEST_F(TermiosPty, PeerHangsUpMidTransfer)
{
    comm->Open();
    const std::string big = pattern(64 * 1024);
    ASSERT_TRUE(comm->Write(big.data(), static_cast<int>(big.size())));
    ASSERT_EQ(pty.read(1000), big.substr(0, 1000));
    pty.hangUp();

    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_GT(comm->FailedPackets(), 0u);
    uint8_t byte;
    EXPECT_EQ(comm->Read(&byte, 1), -1);
    const uint32_t failed = comm->FailedPackets();
    EXPECT_TRUE(comm->WriteString("lost"));
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), failed + 1);

    // Both workers wait idle now: a thread polling the dead descriptor would
    // burn most of this pause.
    const double before = cpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(cpuSeconds() - before, 0.05);

    comm->Close();
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(platform::WaitWorkersEnded(5s));
}

// ---- a line that delivers byte by byte ----

// A display on a UART sends its answer a byte at a time (about 1 ms apart at
// 9600 bit/s). The receive worker reports the first byte and then waits for the
// user-interface thread, which is busy in a pause of the protocol; the handler
// that runs afterwards must count and read the whole answer, and only what comes
// after it ran makes a notification of its own.
TEST_F(TermiosPty, AnAnswerSentByteByByteReachesTheHandlerWhole)
{
    std::vector<std::string> notifications;
    comm->OnReceive = [&](TCustomCommX* sender, int size) {
        std::string chunk;
        for (int i = 0; i < size; ++i)
            chunk.push_back(static_cast<char>(sender->ReadByte()));
        notifications.push_back(chunk);
    };
    comm->Open();
    const std::string answer("\x57\x20\x43\x1f" "VQ-R730", 11);
    const std::string late("\x00\x01\x02", 3);

    // The information request's answer window: 100 ms without pumping, in which
    // the answer comes paced like a UART.
    const auto windowEnds = std::chrono::steady_clock::now() + 100ms;
    std::thread display([&] {
        for (char ch : answer) {
            pty.write(std::string(1, ch));
            std::this_thread::sleep_for(1ms);
        }
    });
    display.join();
    std::this_thread::sleep_until(windowEnds);
    ASSERT_TRUE(ui->processUntil([&] { return !notifications.empty(); }, 5s));
    ui->processPending();
    EXPECT_EQ(notifications, std::vector<std::string>{answer});

    // A piece that arrives after the handler ran is a notification of its own.
    pty.write(late);
    ASSERT_TRUE(ui->processUntil([&] { return notifications.size() >= 2; }, 5s));
    EXPECT_EQ(notifications.back(), late);
    EXPECT_EQ(comm->InQueueCount(), 0);
}

// A Read inside OnReceive also gets bytes that arrive after the notification,
// while the receive worker still waits for the handler to return.
TEST_F(TermiosPty, AReadInsideTheHandlerGetsBytesThatArriveMeanwhile)
{
    comm->SetTimeOutReceive(5000);
    const std::string first = pattern(10);
    const std::string second = pattern(20).substr(10);
    std::string got;
    int reads = 0;
    comm->OnReceive = [&](TCustomCommX* sender, int) {
        if (reads++)
            return;
        pty.write(second);
        std::string buffer(20, '\0');
        const int n = sender->Read(buffer.data(), 20);
        if (n > 0)
            got.assign(buffer, 0, static_cast<size_t>(n));
    };
    comm->Open();
    pty.write(first);
    ASSERT_TRUE(ui->processUntil([&] { return reads > 0; }, 5s));
    EXPECT_EQ(got, first + second);
}

// ---- write time-outs ----

// The far end stops reading, so later packets time out. Every byte of the packets
// that were reported sent must still arrive, in order: a failed packet loses its
// own bytes only (those it had not handed over when its time was up).
TEST_F(TermiosPty, AWriteTimeOutLosesNoBytesOfPacketsAlreadySent)
{
    constexpr size_t PacketSize = 1024;
    constexpr size_t Packets = 24; // more than the pseudo-terminal holds
    comm->SetTimeOutTrans(100);
    comm->SetBufLenTrans(PacketSize);
    comm->Open();
    std::string data;
    for (size_t i = 0; i < Packets; ++i)
        data.append(PacketSize, static_cast<char>('A' + i)); // each packet its own byte
    ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
    ASSERT_TRUE(comm->WaitTransmitIdle(30000));
    const uint32_t failed = comm->FailedPackets();
    ASSERT_GT(failed, 0u) << "the far end held nothing back";

    // Walk what arrived packet by packet: a packet that arrived whole, or the
    // start of a packet followed by the next one.
    const std::string got = pty.read(data.size(), 500ms);
    size_t at = 0;
    uint32_t incomplete = 0;
    for (size_t i = 0; i < Packets; ++i) {
        size_t n = 0;
        while (n < PacketSize && at < got.size() && got[at] == static_cast<char>('A' + i)) {
            ++n;
            ++at;
        }
        if (n < PacketSize)
            ++incomplete;
    }
    EXPECT_EQ(at, got.size()) << "bytes out of order";
    EXPECT_LE(incomplete, failed) << "bytes of packets reported sent were lost";
}

// Packets that wait for room one after the other: each has its own time-out,
// counted from when the one before it was taken, however long the whole transfer
// takes. The far end takes a packet every 25 ms; the last of them leave about
// 700 ms after the first, nearly three times the time-out. A packet is 4 KiB, the
// far end's whole read buffer: a pseudo-terminal gives the writer room back only
// when that buffer has been emptied, so smaller reads would hand room back in
// lumps of several of them, far apart.
TEST_F(TermiosPty, EachPacketHasItsOwnWriteTimeOut)
{
    constexpr size_t PacketSize = 4096;
    constexpr size_t Packets = 32; // as many as may wait; the pseudo-terminal holds about 5
    comm->SetTimeOutTrans(250);
    comm->SetBufLenTrans(PacketSize);
    comm->Open();
    const std::string data = pattern(PacketSize * Packets);
    ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
    std::string got;
    while (got.size() < data.size()) {
        const std::string piece = pty.read(PacketSize, 2s);
        if (piece.empty())
            break;
        got += piece;
        std::this_thread::sleep_for(25ms); // the far end's pace
    }
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 0u) << "a packet timed out while the ones before it were leaving";
    EXPECT_TRUE(got == data);
}

namespace {
void ignoreSignal(int) {}

// Interrupts every thread of the process with a signal, every period, as a timer
// or a profiler does.
class SignalStorm {
public:
    explicit SignalStorm(std::chrono::milliseconds period)
    {
        struct sigaction action {};
        action.sa_handler = ignoreSignal; // no SA_RESTART: waits return EINTR
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
        thread_ = std::thread([this, period] {
            const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
            while (!stop_) {
                for (pid_t tid : threads())
                    if (tid != self)
                        ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~SignalStorm()
    {
        stop_ = true;
        thread_.join();
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

private:
    static std::vector<pid_t> threads()
    {
        std::vector<pid_t> tids;
        if (DIR* dir = ::opendir("/proc/self/task")) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    tids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
            ::closedir(dir);
        }
        return tids;
    }

    struct sigaction previous_ {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
} // namespace

// Signals that keep interrupting the wait for room must not stretch the write
// time-out: the packet fails when its time is up.
TEST_F(TermiosPty, TheWriteTimeOutHoldsUnderPeriodicSignals)
{
    comm->SetTimeOutTrans(300);
    comm->SetBufLenTrans(4096);
    comm->Open();
    const std::string data = pattern(24 * 1024); // more than the pseudo-terminal holds
    SignalStorm storm(30ms);
    ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
    EXPECT_TRUE(comm->WaitTransmitIdle(20000)) << "the time-out never fired";
    EXPECT_GT(comm->FailedPackets(), 0u);
}

// ---- why an open failed, and low latency ----

// Another program holds the port: the failure carries the errno, and the
// explanation names that program by its pid and command from /proc.
TEST_F(TermiosPty, AnotherProcessHoldingThePortIsNamed)
{
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); // inherited by the child
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    pid_t child = 0;
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    ::close(fd); // the child's copy keeps the lock
    // Ends the child however the test ends (only a real pid: kill(-1) signals every process).
    struct Reap {
        pid_t pid;
        void now()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            pid = 0;
        }
        ~Reap() { now(); }
    } reap{child};
    ASSERT_GT(child, 0);

    const Failure held = failureOf([&] { comm->Open(); });
    ASSERT_EQ(held.message, CannotOpen);
    EXPECT_EQ(held.error, EWOULDBLOCK);
    const std::string text = serial::explainOpenFailure({1, held.path, held.error, held.message});
    EXPECT_NE(text.find("COM1 stands for " + pty.slavePath() + ": pseudo-terminal."), std::string::npos) << text;
    EXPECT_NE(text.find("Cause: another process holds it: pid " + std::to_string(child) + " (sleep)."), std::string::npos)
        << text;

    reap.now();
    EXPECT_NO_THROW(comm->Open()) << "the port is free again";
}

// A driver that keeps ASYNC_LOW_LATENCY in its serial_struct flags, in place of
// the two ioctl requests (a pseudo-terminal answers neither).
struct FakeDriver {
    static constexpr int OtherFlag = ASYNC_SPD_HI; // a flag the port must leave alone
    static inline std::mutex mutex;
    static inline int flags = OtherFlag;
    static inline int refuseGet = 0; // an errno to answer with, or 0
    static inline int refuseSet = 0;
    static inline int gets = 0;
    static inline int sets = 0;
    static inline int lastFd = -1;

    static int get(int fd, serial_struct& info)
    {
        std::lock_guard lock(mutex);
        ++gets;
        lastFd = fd;
        if (refuseGet)
            return refuseGet;
        info = {};
        info.flags = flags;
        return 0;
    }
    static int set(int fd, const serial_struct& info)
    {
        std::lock_guard lock(mutex);
        ++sets;
        lastFd = fd;
        if (refuseSet)
            return refuseSet;
        flags = info.flags;
        return 0;
    }
    static int current()
    {
        std::lock_guard lock(mutex);
        return flags;
    }
    static void reset(int startFlags)
    {
        std::lock_guard lock(mutex);
        flags = startFlags;
        refuseGet = refuseSet = gets = sets = 0;
        lastFd = -1;
    }
};

class LowLatency : public TermiosPty {
protected:
    void SetUp() override
    {
        TermiosPty::SetUp();
        FakeDriver::reset(FakeDriver::OtherFlag);
        serial::low_latency::setDriverRequests({FakeDriver::get, FakeDriver::set});
    }
    void TearDown() override
    {
        TermiosPty::TearDown();
        serial::low_latency::setDriverRequests({});
    }
};

TEST_F(LowLatency, AskedForAtOpenAndTakenBackAtClose)
{
    comm->Open();
    EXPECT_EQ(FakeDriver::current(), FakeDriver::OtherFlag | ASYNC_LOW_LATENCY);
    EXPECT_EQ(FakeDriver::lastFd, comm->Handle());
    ASSERT_TRUE(comm->WriteString("fast"));
    EXPECT_EQ(pty.read(4), "fast");
    {
        // The driver's other flags change meanwhile: the close takes back only its own.
        std::lock_guard lock(FakeDriver::mutex);
        FakeDriver::flags |= ASYNC_SKIP_TEST;
    }
    comm->Close();
    EXPECT_EQ(FakeDriver::current(), FakeDriver::OtherFlag | ASYNC_SKIP_TEST);
    EXPECT_EQ(FakeDriver::sets, 2);

    // Each open asks again.
    comm->Open();
    EXPECT_NE(FakeDriver::current() & ASYNC_LOW_LATENCY, 0);
    comm.reset(); // destroying an open port closes it
    EXPECT_EQ(FakeDriver::current() & ASYNC_LOW_LATENCY, 0);
}

TEST_F(LowLatency, ASettingThatWasOnAlreadyStaysOn)
{
    FakeDriver::reset(FakeDriver::OtherFlag | ASYNC_LOW_LATENCY);
    comm->Open();
    comm->Close();
    EXPECT_EQ(FakeDriver::current(), FakeDriver::OtherFlag | ASYNC_LOW_LATENCY);
    EXPECT_EQ(FakeDriver::sets, 0);
}

TEST_F(LowLatency, ADriverThatRefusesIsNoError)
{
    for (const int refusal : {EINVAL, EPERM}) {
        SCOPED_TRACE(refusal);
        FakeDriver::reset(FakeDriver::OtherFlag);
        FakeDriver::refuseSet = refusal;
        ASSERT_NO_THROW(comm->Open());
        ASSERT_TRUE(comm->WriteString("slow"));
        EXPECT_EQ(pty.read(4), "slow");
        comm->Close();
        EXPECT_EQ(FakeDriver::sets, 1) << "nothing to take back";
        EXPECT_EQ(FakeDriver::current(), FakeDriver::OtherFlag);
    }
    FakeDriver::reset(FakeDriver::OtherFlag);
    FakeDriver::refuseGet = ENOTTY;
    ASSERT_NO_THROW(comm->Open());
    comm->Close();
    EXPECT_EQ(FakeDriver::sets, 0);
}

// The real requests on a pseudo-terminal: refused, and the port opens as before.
TEST_F(TermiosPty, APseudoTerminalRefusesLowLatencyAndOpensAllTheSame)
{
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    serial_struct info{};
    EXPECT_NE(::ioctl(fd, TIOCGSERIAL, &info), 0);
    EXPECT_TRUE(errno == ENOTTY || errno == EINVAL) << errno;
    EXPECT_FALSE(serial::low_latency::request(fd));
    ::close(fd);
    ASSERT_NO_THROW(comm->Open());
    ASSERT_TRUE(comm->WriteString("plain"));
    EXPECT_EQ(pty.read(5), "plain");
    comm->Close();
}

} // namespace
