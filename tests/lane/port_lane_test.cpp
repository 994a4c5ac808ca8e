// The port object on the kernel's 8250 driver (QEMU's 16550 as /dev/ttyS1), for
// what a pseudo-terminal cannot show: line settings reaching the line, modem
// lines in both directions, hardware flow control holding output in the driver,
// and closing with output held. The far end is on the host (far_end.h).
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "far_end.h"
#include "platform/std_dispatcher.h"
#include "serial/commx.h"
#include "serial/port_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LinePort = 2; // COM2: the guest's /dev/ttyS1

std::string pattern(size_t size, unsigned seed = 0)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + seed * 31) & 0xFF);
    return bytes;
}

int outputQueued(const TCommX& comm)
{
    int queued = -1;
    ::ioctl(static_cast<int>(comm.Handle()), TIOCOUTQ, &queued);
    return queued;
}

// Waits until the driver holds at least n bytes for sending. The kernel tells of
// no such change, so it looks every few milliseconds.
bool outputQueuedReaches(const TCommX& comm, int n, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (outputQueued(comm) < n) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

serial_icounter_struct counters(int fd)
{
    serial_icounter_struct c{};
    ::ioctl(fd, TIOCGICOUNT, &c);
    return c;
}

void noSignalAction(int) {}

// The driver's own wait for a modem-line change (TIOCMIWAIT), bounded: it cannot
// time out by itself, so a signal ends it. Whether the lines changed is judged by
// the driver's counters, taken before the far end was asked to change them.
class LineChangeWait {
public:
    LineChangeWait(int fd, int mask) : fd_(fd), mask_(mask), before_(counters(fd))
    {
        struct sigaction action{};
        action.sa_handler = noSignalAction; // no SA_RESTART: the wait returns EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        waiter_ = std::thread([this] {
            {
                std::lock_guard lock(mutex_);
                started_ = true;
                woke_.notify_all();
            }
            ::ioctl(fd_, TIOCMIWAIT, mask_);
            std::lock_guard lock(mutex_);
            done_ = true;
            woke_.notify_all();
        });
        // The far end is asked only once the waiter is about to wait: a change the
        // driver takes before the wait begins would not wake it (the counters
        // still tell, but only at the time-out).
        std::unique_lock lock(mutex_);
        woke_.wait_for(lock, 5s, [&] { return started_; });
    }
    ~LineChangeWait() { finish(0ms); }

    // True once the driver counted a change of a watched line.
    bool changed(std::chrono::milliseconds timeout)
    {
        finish(timeout);
        const serial_icounter_struct now = counters(fd_);
        return ((mask_ & TIOCM_CTS) && now.cts != before_.cts) || ((mask_ & TIOCM_DSR) && now.dsr != before_.dsr) ||
               ((mask_ & TIOCM_CD) && now.dcd != before_.dcd);
    }
    serial_icounter_struct before() const { return before_; }

private:
    void finish(std::chrono::milliseconds timeout)
    {
        if (!waiter_.joinable())
            return;
        std::unique_lock lock(mutex_);
        if (!woke_.wait_for(lock, timeout, [&] { return done_; })) {
            lock.unlock();
            while (!isDone()) {
                pthread_kill(waiter_.native_handle(), SIGUSR2);
                std::unique_lock again(mutex_);
                woke_.wait_for(again, 10ms, [&] { return done_; });
            }
        }
        waiter_.join();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex_);
        return done_;
    }

    const int fd_, mask_;
    const serial_icounter_struct before_;
    std::mutex mutex_;
    std::condition_variable woke_;
    bool started_ = false;
    bool done_ = false;
    std::thread waiter_;
};

// The far end drives its lines and waits until the guest's driver has taken the change.
bool driveAndWait(const TCommX& comm, const std::string& lines, int mask)
{
    LineChangeWait wait(static_cast<int>(comm.Handle()), mask);
    lane::drive(lines);
    return wait.changed(5s);
}

class RealLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial::PortTable::setDevicePath(LinePort, "/dev/ttyS1");
        comm->SetPortNo(LinePort);
        lane::drive("CTS=1 DSR=1 DCD=1");
    }
    void TearDown() override
    {
        comm.reset();
        serial::PortTable::reset();
        lane::drive("CTS=1 DSR=1 DCD=1");
        lane::receive(1 << 20, 200ms); // nothing of this test reaches the next
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    std::unique_ptr<TCommX> comm = std::make_unique<TCommX>(ui);
};

// A pseudo-terminal makes every line 8N1; the UART takes what the port asks for.
TEST_F(RealLine, SettingsReachTheLine)
{
    comm->SetFlowCtrl(cfcNone);
    comm->Open();
    struct Case {
        int bitRate, charSize;
        TCommParityBits parity;
        TCommStopBits stop;
        char parityLetter;
        unsigned stopBits;
    };
    const Case cases[] = {
        {9600, 8, cpbNone, csb1, 'N', 1},   {19200, 7, cpbEven, csb1, 'E', 1}, {38400, 8, cpbOdd, csb2, 'O', 2},
        {4800, 7, cpbOdd, csb2, 'O', 2},    {115200, 8, cpbNone, csb1, 'N', 1}, {2400, 8, cpbEven, csb2, 'E', 2},
        {57600, 7, cpbNone, csb1, 'N', 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitRate);
        comm->SetBitRate(c.bitRate);
        comm->SetCharSize(c.charSize);
        comm->SetParityBit(c.parity);
        comm->SetStopBit(c.stop);
        const lane::LineSettingsSeen seen = lane::settingsSeen();
        EXPECT_EQ(seen.bitRate, static_cast<unsigned>(c.bitRate));
        EXPECT_EQ(seen.dataBits, static_cast<unsigned>(c.charSize));
        EXPECT_EQ(seen.parity, c.parityLetter);
        EXPECT_EQ(seen.stopBits, c.stopBits);
    }
    // Bytes pass at 7E1 too: the far end gets the seven data bits.
    ASSERT_TRUE(comm->WriteString("7E1"));
    EXPECT_EQ(lane::receive(3, 2s).head, "7E1");
}

// DSR and CTS read as the far end drives them, and each change is a modem-status
// interrupt the driver counts.
TEST_F(RealLine, DsrAndCtsFollowTheFarEnd)
{
    comm->SetFlowCtrl(cfcNone);
    comm->Open();
    const int fd = static_cast<int>(comm->Handle());
    struct Case {
        const char* lines;
        int changing;
        bool cts, dsr;
    };
    const Case cases[] = {
        {"CTS=0 DSR=1", TIOCM_CTS, false, true},
        {"CTS=0 DSR=0", TIOCM_DSR, false, false},
        {"CTS=1 DSR=0", TIOCM_CTS, true, false},
        {"CTS=1 DSR=1", TIOCM_DSR, true, true},
        {"CTS=0 DSR=0", TIOCM_CTS | TIOCM_DSR, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const serial_icounter_struct before = counters(fd);
        ASSERT_TRUE(driveAndWait(*comm, c.lines, c.changing)) << "no modem-status interrupt";
        EXPECT_EQ(comm->CtsOn(), c.cts);
        EXPECT_EQ(comm->DsrOn(), c.dsr);
        const serial_icounter_struct after = counters(fd);
        EXPECT_EQ(after.cts - before.cts, (c.changing & TIOCM_CTS) ? 1 : 0);
        EXPECT_EQ(after.dsr - before.dsr, (c.changing & TIOCM_DSR) ? 1 : 0);
    }
}

// The port sets CLOCAL: when the far end drops DCD (a cable without it, a
// display switched off and on) the driver does not hang the port up, and bytes
// still pass both ways.
TEST_F(RealLine, CarrierLossDoesNotHangUp)
{
    std::string received;
    comm->OnReceive = [&](TCustomCommX* sender, int size) {
        std::string chunk(static_cast<size_t>(size), '\0');
        const int n = sender->Read(chunk.data(), size);
        if (n > 0)
            received.append(chunk, 0, static_cast<size_t>(n));
    };
    comm->SetFlowCtrl(cfcNone);
    comm->Open();
    ASSERT_TRUE(driveAndWait(*comm, "DCD=0", TIOCM_CD));
    ASSERT_TRUE(comm->WriteString("out\r\n\x11\x13"));
    EXPECT_EQ(lane::receive(7, 3s).head, "out\r\n\x11\x13");
    lane::send("in\r\n\x03\x7f");
    EXPECT_TRUE(ui->processUntil([&] { return received.size() >= 6; }, 10s));
    EXPECT_EQ(received, "in\r\n\x03\x7f");
    EXPECT_TRUE(comm->IsOpen());
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

// What the port drives, as the far end sees it: the flow control's levels at
// Open, SetDtr and SetRts, and both off after Close.
TEST_F(RealLine, DtrAndRtsReachTheFarEnd)
{
    struct AtOpen {
        TCommFlowCtrls flow;
        bool dtr, rts;
    };
    const AtOpen atOpen[] = {{cfcRtsCts, true, true},    {cfcDtrDsr, true, true},  {cfcXonXoff, true, true},
                             {cfcHalfHigh, true, false}, {cfcHalfLow, true, true}, {cfcNone, true, true}};
    for (const auto& c : atOpen) {
        SCOPED_TRACE(static_cast<int>(c.flow));
        comm->SetFlowCtrl(c.flow);
        comm->Open();
        const lane::NearLines seen = lane::nearLines();
        EXPECT_EQ(seen.dtr, c.dtr);
        EXPECT_EQ(seen.rts, c.rts);
        comm->Close();
        const lane::NearLines closed = lane::nearLines();
        EXPECT_FALSE(closed.dtr);
        EXPECT_FALSE(closed.rts);
    }

    comm->SetFlowCtrl(cfcNone);
    comm->Open();
    const struct {
        bool dtr, rts;
    } levels[] = {{false, true}, {false, false}, {true, false}, {true, true}};
    for (const auto& l : levels) {
        comm->SetDtr(l.dtr);
        comm->SetRts(l.rts);
        const lane::NearLines seen = lane::nearLines();
        EXPECT_EQ(seen.dtr, l.dtr);
        EXPECT_EQ(seen.rts, l.rts);
    }
}

// CTS off holds the output in the driver (TIOCOUTQ counts it, nothing reaches
// the far end). Only one packet is in the driver at a time and none counts as sent
// while held; CTS on lets all of it go, in order.
TEST_F(RealLine, CtsHoldsOutputUntilItComesOn)
{
    comm->SetFlowCtrl(cfcRtsCts);
    comm->SetTimeOutTrans(60000);
    comm->Open();
    ASSERT_TRUE(driveAndWait(*comm, "CTS=0", TIOCM_CTS));
    const std::string data = pattern(3000); // packets of 2048 and 952 bytes
    ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
    ASSERT_TRUE(outputQueuedReaches(*comm, 2048, 10s)) << "the driver did not take the first packet";
    EXPECT_EQ(lane::receive(data.size(), 300ms).count, 0u) << "bytes left while CTS was off";
    EXPECT_EQ(outputQueued(*comm), 2048) << "more than one packet in the driver";
    EXPECT_EQ(comm->TransmitPending(), 3000) << "held bytes counted as sent";

    lane::drive("CTS=1");
    const lane::Received got = lane::receive(data.size(), 3s);
    EXPECT_EQ(got.count, data.size());
    EXPECT_EQ(got.hash, lane::fnv1a(data));
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(outputQueued(*comm), 0);
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

// Linux has no DSR output flow control: the port's transmit path holds each
// packet itself until DSR is on, against the UART's real DSR.
TEST_F(RealLine, DsrHoldsOutputUntilItComesOn)
{
    comm->SetFlowCtrl(cfcDtrDsr);
    comm->SetTimeOutTrans(60000);
    comm->Open();
    ASSERT_TRUE(driveAndWait(*comm, "DSR=0", TIOCM_DSR));
    ASSERT_FALSE(comm->DsrOn());
    ASSERT_TRUE(comm->WriteString("held for DSR"));
    EXPECT_EQ(lane::receive(12, 300ms).count, 0u) << "bytes left while DSR was off";
    EXPECT_EQ(comm->TransmitPending(), 12);

    lane::drive("DSR=1");
    EXPECT_EQ(lane::receive(12, 3s).head, "held for DSR");
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

// Half duplex: RTS turns the line around for each burst. The far end sees every
// byte arrive while RTS has the sending level, and the idle level again after.
TEST_F(RealLine, HalfDuplexRtsFramesEachBurst)
{
    struct Case {
        TCommFlowCtrls flow;
        bool idleRts;
    };
    for (const Case& c : {Case{cfcHalfHigh, false}, Case{cfcHalfLow, true}}) {
        SCOPED_TRACE(c.flow == cfcHalfHigh ? "high" : "low");
        comm->SetFlowCtrl(c.flow);
        comm->Open();
        const lane::NearLines before = lane::nearLines();
        EXPECT_EQ(before.rts, c.idleRts);
        const std::string data = pattern(500, 1);
        ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
        const lane::Received got = lane::receive(data.size(), 3s);
        EXPECT_EQ(got.count, data.size());
        // The turn-round back comes after the last byte has left the transmitter.
        EXPECT_TRUE(lane::nearLinesReach(c.idleRts ? "RTS=1" : "RTS=0", 5s)) << "RTS not back at the idle level";
        const lane::NearLines after = lane::nearLines();
        EXPECT_EQ(after.rtsChanges - before.rtsChanges, 2u) << "one turn-round each way";
        const uint64_t sendingLevel = c.idleRts ? after.bytesRtsOff - before.bytesRtsOff
                                                : after.bytesRtsOn - before.bytesRtsOn;
        const uint64_t idleLevel = c.idleRts ? after.bytesRtsOn - before.bytesRtsOn
                                             : after.bytesRtsOff - before.bytesRtsOff;
        EXPECT_EQ(sendingLevel, data.size());
        EXPECT_EQ(idleLevel, 0u) << "bytes left with RTS at the idle level";
        comm->Close();
    }
}

// Closing a port whose output CTS holds: the driver would wait its closing time
// (30 s) for the output to leave; the port drops it and closes at once, and none
// of it goes out later.
TEST_F(RealLine, CloseWithOutputHeldByCts)
{
    comm->SetFlowCtrl(cfcRtsCts);
    comm->SetTimeOutTrans(60000);
    comm->Open();
    ASSERT_TRUE(driveAndWait(*comm, "CTS=0", TIOCM_CTS));
    const std::string data = pattern(3000, 2);
    ASSERT_TRUE(comm->Write(data.data(), static_cast<int>(data.size())));
    ASSERT_TRUE(outputQueuedReaches(*comm, 1, 10s));

    const auto start = Clock::now();
    comm->Close();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("lane: Close with %zu bytes held by CTS took %.2f s\n", data.size(), seconds);
    EXPECT_LT(seconds, 15.0) << "Close waited for the driver's closing time";
    EXPECT_FALSE(comm->IsOpen());

    lane::drive("CTS=1");
    EXPECT_EQ(lane::receive(data.size(), 500ms).count, 0u) << "held output left after Close";
    // The port opens again at once.
    comm->Open();
    ASSERT_TRUE(comm->WriteString("again"));
    EXPECT_EQ(lane::receive(5, 3s).head, "again");
}

// A write that times out fails its own packet only: every byte of the packets
// reported sent before it still reaches the far end, in order, and nothing of a
// failed packet does. Here the driver's 4 KiB buffer fills while CTS is off.
TEST_F(RealLine, WriteTimeOutLosesOnlyItsOwnPacket)
{
    comm->SetFlowCtrl(cfcRtsCts);
    comm->SetTimeOutTrans(500);
    comm->SetBufLenTrans(2048);
    comm->Open();
    ASSERT_TRUE(driveAndWait(*comm, "CTS=0", TIOCM_CTS));
    const std::string packets[] = {pattern(1000, 3), pattern(2048, 4), pattern(2048, 5)};
    for (const auto& p : packets)
        ASSERT_TRUE(comm->Write(p.data(), static_cast<int>(p.size())));
    ASSERT_TRUE(comm->WaitTransmitIdle(20000));
    const uint32_t failed = comm->FailedPackets();
    ASSERT_GE(failed, 1u) << "more than the driver holds went in without a time-out";
    ASSERT_LE(failed, 3u);

    // The packets that did not fail are the first ones.
    std::string expected;
    for (size_t i = 0; i < 3 - failed; ++i)
        expected += packets[i];
    lane::drive("CTS=1");
    const lane::Received got = lane::receive(8192, 1s);
    EXPECT_EQ(got.count, expected.size()) << failed << " packet(s) failed";
    EXPECT_EQ(got.hash, lane::fnv1a(expected)) << "bytes of packets reported sent were lost";
}

// The far end goes away: it drops its lines and closes its end of the line. A
// UART cannot tell more than that: the lines read off, output that needs CTS
// times out as a failed packet, the port stays usable and closes at once.
// (Last in this file: the far end stays closed for the rest of the boot.)
TEST_F(RealLine, FarEndVanishes)
{
    comm->SetFlowCtrl(cfcRtsCts);
    comm->SetTimeOutTrans(500);
    comm->Open();
    ASSERT_TRUE(comm->WriteString("before"));
    EXPECT_EQ(lane::receive(6, 3s).head, "before");

    LineChangeWait wait(static_cast<int>(comm->Handle()), TIOCM_CTS | TIOCM_DSR);
    lane::hangUp();
    ASSERT_TRUE(wait.changed(5s));
    EXPECT_FALSE(comm->CtsOn());
    EXPECT_FALSE(comm->DsrOn());
    EXPECT_TRUE(comm->IsOpen());

    ASSERT_TRUE(comm->WriteString(pattern(5000, 6)));
    EXPECT_TRUE(comm->WaitTransmitIdle(10000));
    EXPECT_GE(comm->FailedPackets(), 1u);

    const auto start = Clock::now();
    comm->Close();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("lane: Close after the far end vanished took %.2f s\n", seconds);
    EXPECT_LT(seconds, 15.0);
}

} // namespace
