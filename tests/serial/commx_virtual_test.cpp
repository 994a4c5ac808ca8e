// The port object over the in-process virtual line: events and their order, modem
// lines, flow control, half-duplex turn-around, packets, open/close life.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "platform/worker_thread.h"
#include "serial/commx.h"
#include "serial/line_events.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"

using namespace std::chrono_literals;
using serial::VirtualLine;

namespace {

// One port object on port 1 over a virtual line, with the test thread as the user-interface
// thread. The line's setRts and setDtr are the far end's outputs, which the port reads as CTS and
// DSR; portRts and portDtr are the port's own outputs.
class CommXLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui = std::make_shared<platform::StdDispatcher>();
        platform::Application::setDispatcher(ui);
        line = VirtualLine::create();
        // Both far-end outputs start on, so flow control holds no packet until a test switches one
        // off.
        line->setRts(true);
        line->setDtr(true);
        serial::PortTable::setVirtualLine(1, line);
        comm = std::make_unique<TCommX>(ui);
        comm->SetTimeOutReceive(200);
    }

    void TearDown() override
    {
        // The port goes first, while its line and dispatcher still exist. The wait at the end then
        // catches a worker that outlives its port, so it cannot disturb the next test.
        comm.reset();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
        EXPECT_TRUE(platform::WaitWorkersEnded(5s)) << "a worker outlived its port";
    }

    // Handlers run on this thread while it pumps, which is why the tests can change plain locals
    // in them without a lock. Returns false if the condition is still unmet at the time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s)
    {
        return ui->processUntil(done, timeout);
    }

    static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

    std::shared_ptr<platform::StdDispatcher> ui;
    std::shared_ptr<VirtualLine> line;
    std::unique_ptr<TCommX> comm;
};

TEST_F(CommXLine, BytesReachTheLineAndComeBackThroughOnReceive)
{
    std::string got;
    comm->OnReceive = [&](TCustomCommX* sender, int size) {
        EXPECT_EQ(sender, comm.get());
        for (int i = 0; i < size; ++i)
            got.push_back(static_cast<char>(sender->ReadByte()));
    };
    comm->Open();
    ASSERT_TRUE(comm->WriteString("ping"));
    ASSERT_TRUE(line->waitReceived(4, 5s));
    EXPECT_EQ(line->received(), bytes("ping"));

    line->write("pong");
    // The four bytes may arrive in one event or several, so the handler appends and the test waits
    // for the whole text.
    EXPECT_TRUE(pumpUntil([&] { return got == "pong"; }));
}

TEST_F(CommXLine, OneWakeUpReportsErrorThenBreakThenReceive)
{
    std::vector<std::string> order;
    comm->OnError = [&](TCustomCommX*, int bits) { order.push_back("error " + std::to_string(bits)); };
    comm->OnBreak = [&](TCustomCommX*) { order.push_back("break"); };
    // Each event is read empty, so the second one counts 3 new bytes and not 4. The break flag is
    // reported through OnBreak and left out of the error bits, hence "error 8" for the frame error
    // alone.
    comm->OnReceive = [&](TCustomCommX* sender, int size) {
        order.push_back("receive " + std::to_string(size));
        uint8_t buf[16];
        sender->Read(buf, size);
        if (order.size() == 1) {
            // The receive worker waits for this handler, so everything that happens
            // now is found by its next wake-up, together.
            line->write("xyz");
            line->sendBreak();
            line->injectErrors(serial::CE_FRAME | serial::CE_BREAK);
        }
    };
    comm->Open();
    line->write("a");
    ASSERT_TRUE(pumpUntil([&] { return order.size() >= 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"receive 1", "error 8", "break", "receive 3"}));
}

TEST_F(CommXLine, ModemLinesBothWays)
{
    comm->Open();
    // The wires cross: the far end's RTS is this port's CTS and its DTR is this port's DSR. The
    // levels are then swapped to show that neither input follows the other.
    line->setRts(false);
    line->setDtr(true);
    EXPECT_FALSE(comm->CtsOn());
    EXPECT_TRUE(comm->DsrOn());
    line->setRts(true);
    line->setDtr(false);
    EXPECT_TRUE(comm->CtsOn());
    EXPECT_FALSE(comm->DsrOn());

    comm->SetDtr(false);
    comm->SetRts(true);
    EXPECT_FALSE(line->portDtr());
    EXPECT_TRUE(line->portRts());

    // Without modem lines every input reads off.
    line->setModemLines(false);
    EXPECT_FALSE(comm->CtsOn());
    EXPECT_FALSE(comm->DsrOn());

    comm->Close();
    EXPECT_FALSE(comm->CtsOn());
    EXPECT_FALSE(line->portDtr()) << "Close drops DTR";
    EXPECT_FALSE(line->portRts()) << "Close drops RTS";
}

TEST_F(CommXLine, FlowControlSetsTheRecordAndTheOutputLines)
{
    struct Case {
        TCommFlowCtrls flow;
        uint32_t flags;
        bool dtr, rts;
    };
    // cfcHalfLow and cfcNone give the same record and levels; they differ in how RTS is turned
    // around a batch, which another test covers. cfcHalfHigh alone rests with RTS off.
    const Case cases[] = {
        {cfcRtsCts, 0x2017, true, true},   {cfcDtrDsr, 0x102B, true, true},  {cfcXonXoff, 0x1313, true, true},
        {cfcHalfHigh, 0x0013, true, false}, {cfcHalfLow, 0x1013, true, true}, {cfcNone, 0x1013, true, true},
    };
    comm->SetBufLenReceive(1000);
    comm->Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flow));
        comm->SetFlowCtrl(c.flow);
        const auto s = line->portSettings();
        EXPECT_EQ(s.flags, c.flags);
        // With a receive buffer of 1000 both limits come out as 250, a quarter of it.
        EXPECT_EQ(s.xonLim, 250);
        EXPECT_EQ(s.xoffLim, 250);
        EXPECT_EQ(s.xonChar, 0x11);
        EXPECT_EQ(s.xoffChar, 0x13);
        EXPECT_EQ(line->portDtr(), c.dtr);
        EXPECT_EQ(line->portRts(), c.rts);
    }
}

TEST_F(CommXLine, PropertiesSetWhileClosedAreAppliedAtOpen)
{
    comm->SetBitRate(19200);
    comm->SetCharSize(7);
    comm->SetParityBit(cpbEven);
    comm->SetStopBit(csb2);
    comm->SetFlowCtrl(cfcXonXoff);
    EXPECT_FALSE(line->portOpen());
    EXPECT_EQ(line->openCount(), 0) << "setting a property while closed only stores it";
    comm->Open();
    auto s = line->portSettings();
    EXPECT_EQ(s.baudRate, 19200u);
    EXPECT_EQ(s.byteSize, 7);
    EXPECT_EQ(s.parity, serial::lineparity::Even);
    EXPECT_EQ(s.stopBits, serial::linestop::Two);
    EXPECT_EQ(s.flags, 0x1313u);

    // While open a setter applies at once; a value outside its range is stored, not sent.
    comm->SetBitRate(4800);
    comm->SetParityBit(static_cast<TCommParityBits>(7));
    comm->SetStopBit(static_cast<TCommStopBits>(9));
    s = line->portSettings();
    EXPECT_EQ(s.baudRate, 4800u);
    EXPECT_EQ(s.parity, serial::lineparity::Even);
    EXPECT_EQ(s.stopBits, serial::linestop::Two);
    // The getter returns the stored 7 although the line still runs with even parity, so a property
    // read back is no proof of what the line uses.
    EXPECT_EQ(comm->ParityBit(), static_cast<TCommParityBits>(7));
}

TEST_F(CommXLine, RefusedSettingsRaiseTheirOwnMessage)
{
    comm->Open();
    try {
        comm->SetStopBit(csb1p5); // one and a half stop bits need 5 data bits
        FAIL() << "no error";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "A error occurred in set up of communication stop bits.");
    }
    // The refused value did not stick in the record: other setters still work.
    EXPECT_NO_THROW(comm->SetBitRate(2400));
    EXPECT_EQ(line->portSettings().stopBits, serial::linestop::One);
    EXPECT_THROW(comm->SetCharSize(9), ECommError);
    // With 5 data bits the stop-bit value refused above is accepted. It also stays stored after
    // Close, which the second half of the test relies on.
    comm->SetCharSize(5);
    EXPECT_NO_THROW(comm->SetStopBit(csb1p5));
    comm->Close();

    // A refusal during Open closes the port again.
    auto fresh = VirtualLine::create();
    serial::PortTable::setVirtualLine(2, fresh);
    comm->SetPortNo(2);
    // Setting 8 data bits on a closed port raises nothing, though one and a half stop bits are
    // still stored. The clash shows up in Open, which reports it with the stop-bit message.
    comm->SetCharSize(8);
    try {
        comm->Open();
        FAIL() << "no error";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "A error occurred in set up of communication stop bits.");
    }
    // A failed Open has to leave no trace: the line is free again, the handle is back to -1 and
    // the object counts as closed.
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_EQ(comm->Handle(), -1);
    EXPECT_FALSE(fresh->portOpen());
}

TEST_F(CommXLine, OpenAndCloseRules)
{
    EXPECT_EQ(comm->TransmitPending(), 0);
    EXPECT_EQ(comm->InQueueCount(), 0);
    EXPECT_FALSE(comm->Write("x", 1)) << "Write on a closed port";
    // A closed port answers -1 at once, without touching the null buffer.
    EXPECT_EQ(comm->Read(nullptr, 1), -1);
    comm->Close(); // nothing happens

    comm->Open();
    EXPECT_NE(comm->Handle(), -1);
    try {
        comm->Open();
        FAIL() << "no error";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "A port has already been opened!");
    }
    // A second port object cannot open a line that is in use.
    TCommX other(ui);
    try {
        other.Open();
        FAIL() << "no error";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Couldn't open the COM port.");
    }
    line->write("abc");
    // No OnReceive is set, so the three bytes stay in the input queue until Close empties it.
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 3; }));
    comm->Close();
    EXPECT_EQ(comm->InQueueCount(), 0);
    EXPECT_EQ(comm->Handle(), -1);

    // Port 0 and the number after the last named port lie just outside the range at either end.
    for (int port : {0, serial::PortTable::lastNamedPort() + 1}) {
        comm->SetPortNo(port);
        EXPECT_THROW(comm->Open(), ECommError) << "COM" << port;
    }
}

TEST_F(CommXLine, ChangingThePortWhileOpenMovesToTheOtherLine)
{
    auto second = VirtualLine::create();
    // The default flow control waits for CTS, so the new line needs its far-end RTS on or the
    // write below would be held.
    second->setRts(true);
    serial::PortTable::setVirtualLine(2, second);
    comm->Open();
    // Setting the number on an open port closes the old line and opens the new one; no further
    // Open is needed.
    comm->SetPortNo(2);
    EXPECT_FALSE(line->portOpen());
    EXPECT_TRUE(second->portOpen());
    ASSERT_TRUE(comm->WriteString("2"));
    EXPECT_TRUE(second->waitReceived(1, 5s));
}

TEST_F(CommXLine, OpenCloseCyclesEachStartFreshWorkers)
{
    for (int i = 0; i < 4; ++i) {
        comm->Open();
        ASSERT_TRUE(comm->WriteString(std::to_string(i)));
        // The line keeps its bytes across cycles, so round i waits for i + 1 in total. Waiting
        // before Close makes sure that the byte is out and not dropped with the queue.
        ASSERT_TRUE(line->waitReceived(static_cast<size_t>(i + 1), 5s));
        comm->Close();
    }
    EXPECT_EQ(line->received(), bytes("0123"));
    EXPECT_EQ(line->openCount(), 4);
}

TEST_F(CommXLine, WriteCutsPackets)
{
    comm->SetBufLenTrans(100);
    comm->Open();
    EXPECT_TRUE(comm->Write("x", 0));
    // The bytes run from 0 to 249, so a lost or swapped part would show, and the leading zero
    // proves that the length counts and not a terminator. A packet length of 100 cuts them into
    // 100, 100 and 50.
    std::string data(250, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    ASSERT_TRUE(comm->WriteString(data));
    ASSERT_TRUE(line->waitReceived(250, 5s));
    const auto packets = line->packets();
    ASSERT_EQ(packets.size(), 3u) << "count 0 queues nothing";
    EXPECT_EQ(packets[0].size(), 100u);
    EXPECT_EQ(packets[1].size(), 100u);
    EXPECT_EQ(packets[2].size(), 50u);
    EXPECT_EQ(line->received(), bytes(data));
}

TEST_F(CommXLine, AtMost32PacketsWaitAndTheWriterPumpsMeanwhile)
{
    line->setRts(false); // CTS off holds the first packet in the worker
    comm->SetTimeOutTrans(60000);
    comm->Open();
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(comm->Write("b", 1));
    // The packet already held in the worker still counts as pending, so the limit of 32 includes
    // it.
    EXPECT_EQ(comm->TransmitPending(), 32);

    // The 33rd packet has to wait; the writer pumps while it does, so this queued
    // call runs inside Write and lets the line go.
    bool released = false;
    // This call is the one thing that switches CTS on, and it can run only if Write pumps. A Write
    // that merely blocked would sit there until the first packet's 60-second time-out.
    ui->enqueue(std::make_shared<platform::UiCall>([&] {
        EXPECT_EQ(comm->TransmitPending(), 32);
        released = true;
        line->setRts(true);
    }));
    ASSERT_TRUE(comm->Write("c", 1));
    EXPECT_TRUE(released);
    ASSERT_TRUE(line->waitReceived(33, 5s));
    // One packet for each Write: waiting one-byte packets are not merged.
    EXPECT_EQ(line->packets().size(), 33u);
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
}

TEST_F(CommXLine, DsrFlowControlHoldsEachPacketUntilItsTimeOut)
{
    comm->SetFlowCtrl(cfcDtrDsr);
    comm->SetTimeOutTrans(150);
    line->setDtr(false);
    comm->Open();
    ASSERT_TRUE(comm->Write("late", 4));
    // Idle means that nothing is pending any more, not that the data arrived: this wait succeeds
    // although the packet timed out and never reached the line.
    ASSERT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 1u) << "the timed-out packet counts as failed";
    EXPECT_TRUE(line->received().empty());

    // A held packet goes as soon as DSR comes on.
    comm->SetTimeOutTrans(60000);
    ASSERT_TRUE(comm->Write("held", 4));
    line->setDtr(true);
    ASSERT_TRUE(line->waitReceived(4, 5s));
    EXPECT_EQ(line->received(), bytes("held"));
    // The count runs on over the life of the open port, so the 1 is still the first packet; the
    // held one added nothing.
    EXPECT_EQ(comm->FailedPackets(), 1u);
}

TEST_F(CommXLine, FailedWriteNeverHangsAWaiterThatDoesNotPump)
{
    int reported = 0;
    comm->OnError = [&](TCustomCommX*, int bits) { reported = bits; };
    comm->SetFlowCtrl(cfcDtrDsr);
    comm->SetTimeOutTrans(50);
    line->setDtr(false);
    comm->Open();
    line->injectErrors(serial::CE_OVERRUN, false);
    ASSERT_TRUE(comm->Write("x", 1));
    // The worker reports the error of its failed write; a caller that only watches
    // the pending counter (as a display reset does) must still see it reach zero.
    EXPECT_TRUE(comm->WaitTransmitIdle(10000));
    // OnError runs on this thread and so needs pumping, which starts here, after the pending count
    // has already dropped to zero. A worker that reported first and counted down afterwards could
    // leave both sides waiting for each other.
    EXPECT_TRUE(pumpUntil([&] { return reported != 0; }));
    EXPECT_EQ(reported, static_cast<int>(serial::CE_OVERRUN));
}

TEST_F(CommXLine, HalfDuplexTurnsTheLineAroundEachBatch)
{
    struct Case {
        TCommFlowCtrls flow;
        bool sending, idle;
    };
    // The two modes mirror each other: cfcHalfHigh sends with RTS on and rests with it off,
    // cfcHalfLow sends with it off and rests with it on.
    for (const Case c : {Case{cfcHalfHigh, true, false}, Case{cfcHalfLow, false, true}}) {
        SCOPED_TRACE(static_cast<int>(c.flow));
        comm->SetFlowCtrl(c.flow);
        comm->Open();
        // Exactly three trace entries are expected below, so RTS changes from opening the port or
        // from the previous round must not be among them.
        line->clearReceived();
        ASSERT_TRUE(comm->WriteString("abc"));
        ASSERT_TRUE(line->waitReceived(3, 5s));
        ASSERT_TRUE(comm->WaitTransmitIdle(5000));
        // The pending count may reach zero before the line is turned back, so wait for the resting
        // level before reading the trace.
        EXPECT_TRUE(line->waitPortRts(c.idle, 5s));
        std::vector<std::string> seen;
        for (const auto& e : line->trace()) {
            if (e.kind == VirtualLine::TraceEntry::Rts)
                seen.push_back(e.on ? "rts on" : "rts off");
            else if (e.kind == VirtualLine::TraceEntry::Data)
                seen.push_back("data");
        }
        const std::string on = c.sending ? "rts on" : "rts off";
        const std::string off = c.idle ? "rts on" : "rts off";
        // For cfcHalfHigh this is "rts on", "data", "rts off". RTS must change before the first
        // byte and must not change back until the last one is out.
        EXPECT_EQ(seen, (std::vector<std::string>{on, "data", off}));
        comm->Close();
    }
}

TEST_F(CommXLine, BreakAndLineErrors)
{
    int breaks = 0;
    std::vector<int> errors;
    comm->OnBreak = [&](TCustomCommX* sender) {
        EXPECT_EQ(sender, comm.get());
        ++breaks;
    };
    comm->OnError = [&](TCustomCommX*, int bits) { errors.push_back(bits); };
    comm->Open();
    line->sendBreak();
    ASSERT_TRUE(pumpUntil([&] { return breaks == 1; }));
    EXPECT_TRUE(errors.empty()) << "a break is no line error";
    for (uint32_t bits : {serial::CE_OVERRUN, serial::CE_RXPARITY, serial::CE_FRAME}) {
        line->injectErrors(bits);
        ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
        EXPECT_EQ(errors.back(), static_cast<int>(bits));
        // Emptied each round, so the next wait is met by the new error and not by the one before.
        errors.clear();
    }
}

TEST_F(CommXLine, ReadWaitsForItsTimeOutAndReturnsWhatCame)
{
    comm->SetTimeOutReceive(100);
    comm->Open();
    uint8_t buf[8] = {};
    EXPECT_EQ(comm->ReadByte(), -1) << "no byte is -1, not 0";
    line->write("ab");
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 2; }));
    // Asked for 8 bytes with 2 there, Read gives up after its 100 ms and returns the 2 instead of
    // failing.
    EXPECT_EQ(comm->Read(buf, 8), 2);
    EXPECT_EQ(buf[0], 'a');
    // A zero byte has to come back as 0, distinct from the -1 of an empty line. It is sent by
    // pointer and count because a string would end at it.
    const uint8_t zero = 0;
    line->write(&zero, 1);
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 1; }));
    EXPECT_EQ(comm->ReadByte(), 0);
}

TEST_F(CommXLine, WithoutOnReceiveBytesWaitUntilPurged)
{
    comm->Open();
    line->write("keep");
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 4; }));
    comm->PurgeReceive();
    EXPECT_EQ(comm->InQueueCount(), 0);
}

TEST_F(CommXLine, PurgeTransmitDropsHeldPackets)
{
    line->setRts(false);
    comm->SetTimeOutTrans(60000);
    comm->Open();
    // CTS is off, so the first packet is held in the worker and the other four wait behind it. The
    // purge has to reach both places: a surviving "p" would turn up before "after".
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(comm->Write("p", 1));
    comm->PurgeTransmit();
    EXPECT_EQ(comm->TransmitPending(), 0);
    // CTS comes on only after the purge; earlier, the held packets could simply go out.
    line->setRts(true);
    ASSERT_TRUE(comm->WriteString("after"));
    ASSERT_TRUE(line->waitReceived(5, 5s));
    EXPECT_EQ(line->received(), bytes("after"));
    EXPECT_EQ(comm->FailedPackets(), 0u) << "a purge is no failure";
}

TEST_F(CommXLine, NotificationsAfterCloseAreDroppedAndReleaseTheWorker)
{
    int calls = 0;
    comm->OnReceive = [&](TCustomCommX*, int) { ++calls; };
    comm->Open();
    line->write("late");
    // The receive worker is now waiting for the user-interface thread; close
    // without pumping, then pump: nothing may run, and the worker must end.
    comm->Close();
    // Close may come before or after the worker has queued its notification. In both cases this
    // pumping must find nothing to run, and the worker must not stay waiting for an answer.
    ui->processPending();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(platform::WaitWorkersEnded(5s));
}

TEST_F(CommXLine, DestroyingAnOpenPortReleasesEverything)
{
    comm->OnReceive = [&](TCustomCommX*, int) { ADD_FAILURE() << "handler of a freed object ran"; };
    comm->Open();
    line->write("x");
    // The port is destroyed without a Close, perhaps with a notification still queued. Pumping
    // afterwards shows that a queued call no longer reaches the freed object or its handler.
    comm.reset();
    ui->processPending();
    EXPECT_FALSE(line->portOpen());
    EXPECT_TRUE(platform::WaitWorkersEnded(5s));
}

TEST_F(CommXLine, VanishedLine)
{
    comm->SetTimeOutReceive(2000);
    comm->Open();
    line->hangUp();
    ASSERT_TRUE(comm->Write("lost", 4)); // queued; the worker finds the line gone
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 1u);
    EXPECT_EQ(comm->ReadByte(), -1);
    // The clock starts after the read, whose own time-out is 2 seconds, so the limit below
    // measures Close alone.
    const auto start = std::chrono::steady_clock::now();
    comm->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "Close still returns";
}

} // namespace

namespace {

TEST_F(CommXLine, AWriteThatThrowsInsideTheWorkerIsAFailedPacketNotAHang)
{
    bool first = true;
    line->setDataHandler([&](const uint8_t*, size_t) {
        // exchange returns the old value, so the first packet throws and the later ones pass. The
        // handler runs in the transmit worker, where an exception that got out would end the
        // program.
        if (std::exchange(first, false))
            throw std::runtime_error("peer failed");
    });
    comm->Open();
    ASSERT_TRUE(comm->WriteString("a"));
    ASSERT_TRUE(comm->WriteString("b"));
    // Both bytes count as received, since the line had taken "a" before its handler threw. The
    // port still books that packet as failed, and the worker goes on to "b".
    ASSERT_TRUE(line->waitReceived(2, 5s));
    EXPECT_TRUE(comm->WaitTransmitIdle(5000));
    EXPECT_EQ(comm->FailedPackets(), 1u);
    comm->Close(); // must return: nothing is left pending
}

TEST_F(CommXLine, AWriteTimeOutOfZeroMeansNone)
{
    line->setRts(false);
    comm->SetTimeOutTrans(0);
    comm->Open();
    ASSERT_TRUE(comm->Write("z", 1));
    // Held without limit: released only by the line, never failed by the clock.
    ASSERT_TRUE(line->waitWriteHeld(5s));
    line->setRts(true);
    ASSERT_TRUE(line->waitReceived(1, 5s));
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

TEST_F(CommXLine, AFailingHandlerDoesNotEscapeWriteOrRead)
{
    comm->OnReceive = [](TCustomCommX*, int) { throw std::runtime_error("handler"); };
    comm->SetTimeOutReceive(50);
    comm->Open();
    line->write("x");
    // The notification must be queued before Read starts, so that Read's own pumping is what meets
    // the failing handler.
    ASSERT_TRUE(ui->waitQueued(5s));
    uint8_t buf[4];
    EXPECT_NO_THROW(comm->Read(buf, 4)); // pumps the failing handler
    line->write("y");
    ASSERT_TRUE(ui->waitQueued(5s));
    // The dispatcher itself lets a handler's exception through to whoever pumps it, so the port
    // has to catch it before it gets there.
    EXPECT_NO_THROW(ui->processPending());
}

// A handler that runs inside Write's or Read's pumping may delete the port object;
// the call then returns its failure value and touches nothing freed (the
// AddressSanitizer build reports any use after free).
TEST_F(CommXLine, AHandlerThatDeletesThePortEndsTheWriteOrReadThatPumpedIt)
{
    struct Case {
        const char* name;
        bool write;
    };
    for (const Case c : {Case{"Write", true}, Case{"Read", false}}) {
        SCOPED_TRACE(c.name);
        line->setRts(!c.write); // CTS off holds the packets, so Write has to wait
        // A new object each round, because the handler deletes the previous one.
        comm = std::make_unique<TCommX>(ui);
        comm->SetTimeOutTrans(60000);
        comm->SetTimeOutReceive(60000);
        comm->OnError = [&](TCustomCommX*, int) { comm.reset(); };
        comm->Open();
        // 32 packets fill the queue, so the next Write has to wait and pump. The Read round needs
        // no such step: no byte comes, so Read waits anyway.
        for (int i = 0; c.write && i < 32; ++i)
            ASSERT_TRUE(comm->Write("b", 1));
        line->injectErrors(serial::CE_FRAME);
        ASSERT_TRUE(ui->waitQueued(5s));
        // The handler empties comm in the middle of the call, so the call goes through a plain
        // pointer, which must not be used once the call has returned.
        TCommX* const raw = comm.get();
        if (c.write) {
            EXPECT_FALSE(raw->Write("c", 1));
        } else {
            uint8_t byte;
            EXPECT_EQ(raw->Read(&byte, 1), -1);
        }
        EXPECT_EQ(comm, nullptr);
        // With CTS on again the next round starts unheld. The workers must end even though their
        // port was deleted from inside its own call.
        line->setRts(true);
        EXPECT_TRUE(platform::WaitWorkersEnded(5s));
    }
}

} // namespace
