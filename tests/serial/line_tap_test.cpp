// The port object's line tap: what it is told, in which order, from which threads,
// over the in-process virtual line.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "platform/worker_thread.h"
#include "serial/commx.h"
#include "serial/line_tap.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"

using namespace std::chrono_literals;

namespace {

// Keeps every event with its bytes copied.
class Recorder : public serial::LineTap {
public:
    struct Seen {
        serial::LineEvent::Kind kind;
        serial::LineEvent::Clock::time_point time;
        std::vector<uint8_t> bytes;
        bool sent;
        std::string text; // the other fields, readable
    };

    // Runs on whichever thread tells the event, while the test thread reads through seen() or
    // waits in waitFor, hence the mutex. The text is built before the lock is taken, so the lock
    // covers just the push. As the method is noexcept, a failed allocation in it would end the
    // process.
    void OnLineEvent(const serial::LineEvent& e) noexcept override
    {
        using Kind = serial::LineEvent::Kind;
        std::string text;
        switch (e.kind) {
        case Kind::Opened: text = "open COM" + std::to_string(e.portNo) + " " + std::to_string(e.settings.baudRate); break;
        case Kind::Closed: text = "close"; break;
        case Kind::Transmitted: text = "tx"; break;
        case Kind::Received: text = "rx"; break;
        case Kind::ModemOutput:
            text = std::string(e.line == serial::LineEvent::Line::Rts ? "RTS" : "DTR") + (e.on ? " on" : " off");
            break;
        case Kind::ModemInput: text = std::string("CTS ") + (e.cts ? "on" : "off") + " DSR " + (e.dsr ? "on" : "off"); break;
        case Kind::FlowControl: text = "flow " + std::to_string(e.flowCtrl); break;
        case Kind::Settings: text = "line " + std::to_string(e.settings.baudRate); break;
        }
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({e.kind, e.time, {e.bytes.begin(), e.bytes.end()}, e.sent, text});
        }
        changed_.notify_all();
    }

    // Hands out a copy made under the lock, so callers can loop over it while further events
    // arrive.
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Data events are left out by default: the session test compares received bytes through
    // data(), whatever chunks they came in.
    std::vector<std::string> texts(bool withData = false) const
    {
        std::vector<std::string> out;
        for (const auto& s : seen())
            if (withData || (s.kind != serial::LineEvent::Kind::Transmitted && s.kind != serial::LineEvent::Kind::Received))
                out.push_back(s.text);
        return out;
    }
    // The bytes of every event of this kind, joined.
    std::string data(serial::LineEvent::Kind kind) const
    {
        std::string out;
        for (const auto& s : seen())
            if (s.kind == kind)
                out.append(s.bytes.begin(), s.bytes.end());
        return out;
    }
    // Sums the bytes over the events of this kind, so "answer" told as "ans" and "wer" counts 3,
    // then 6, and a wait for 6 ends. The predicate reads seen_ directly: the lock is already held,
    // and seen() would lock the non-recursive mutex again. Gives false after 5 seconds.
    bool waitFor(serial::LineEvent::Kind kind, size_t bytes)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] {
            size_t n = 0;
            for (const auto& s : seen_)
                if (s.kind == kind)
                    n += s.bytes.size();
            return n >= bytes;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

class LineTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui = std::make_shared<platform::StdDispatcher>();
        platform::Application::setDispatcher(ui);
        line = serial::VirtualLine::create();
        serial::PortTable::setVirtualLine(1, line);
        comm = std::make_unique<TCommX>(ui);
        tap = std::make_shared<Recorder>();
    }
    // The port goes first, while the line table and the dispatcher it was set up with are still in
    // place; then both globals are cleared for the next test. The last check fails if worker
    // threads are still running 5 seconds later.
    void TearDown() override
    {
        comm.reset();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
        EXPECT_TRUE(platform::WaitWorkersEnded(5s));
    }

    std::shared_ptr<platform::StdDispatcher> ui;
    std::shared_ptr<serial::VirtualLine> line;
    std::unique_ptr<TCommX> comm;
    std::shared_ptr<Recorder> tap;
};

TEST_F(LineTapTest, ToldOfTheSessionInOrderWithEachPacketAndEachChunk)
{
    using Kind = serial::LineEvent::Kind;
    line->setRts(true); // the port's CTS: the line lets packets through
    comm->SetTap(tap);
    comm->SetBitRate(19200);
    comm->Open();
    // Packets as Write cuts them, one per byte for a byte-by-byte caller.
    comm->SetBufLenTrans(4);
    // A limit of 4 cuts the six bytes into "abcd" and "ef"; the two one-byte writes below stay
    // packets of their own, which makes the 4 expected.
    ASSERT_TRUE(comm->WriteString("abcdef"));
    ASSERT_TRUE(comm->Write("\x1b", 1));
    ASSERT_TRUE(comm->Write("@", 1));
    ASSERT_TRUE(comm->WaitTransmitIdle(5000));
    line->write("answer");
    ASSERT_TRUE(tap->waitFor(Kind::Received, 6));
    EXPECT_TRUE(comm->CtsOn());
    EXPECT_FALSE(comm->DsrOn()); // the same inputs: no second line
    comm->SetFlowCtrl(cfcNone);
    comm->SetBitRate(9600);
    comm->Close();

    std::vector<std::vector<uint8_t>> packets;
    for (const auto& s : tap->seen())
        if (s.kind == Kind::Transmitted) {
            packets.push_back(s.bytes);
            EXPECT_TRUE(s.sent);
        }
    EXPECT_EQ(packets, line->packets());
    EXPECT_EQ(packets.size(), 4u);
    EXPECT_EQ(tap->data(Kind::Received), "answer");
    // Close tells DTR and RTS going off before the close itself, so the closing event is the last
    // of the session.
    EXPECT_EQ(tap->texts(), (std::vector<std::string>{"open COM1 19200", "CTS on DSR off", "flow 5", "line 9600",
                                                      "DTR off", "RTS off", "close"}));
    const auto seen = tap->seen();
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].time, seen[i].time) << seen[i].text;

    // A port without a tap, and a closed one, tell nothing more.
    const size_t told = tap->seen().size();
    comm->SetTap(nullptr);
    comm->Open();
    ASSERT_TRUE(comm->WriteString("x"));
    ASSERT_TRUE(comm->WaitTransmitIdle(5000));
    comm->Close();
    EXPECT_EQ(tap->seen().size(), told);
}

TEST_F(LineTapTest, APurgedPacketIsToldAsNotSent)
{
    using Kind = serial::LineEvent::Kind;
    comm->SetTap(tap);
    comm->SetFlowCtrl(cfcRtsCts); // CTS off: the line holds every packet
    comm->SetTimeOutTrans(0);
    comm->Open();
    ASSERT_TRUE(comm->WriteString("held"));
    // The write returns before the packet is out, so wait until the line really holds it; an
    // earlier purge could hit a packet that had not reached the line.
    ASSERT_TRUE(line->waitWriteHeld(5s));
    comm->PurgeTransmit();
    comm->Close();
    const auto seen = tap->seen();
    size_t told = 0;
    for (const auto& s : seen)
        if (s.kind == Kind::Transmitted) {
            ++told;
            EXPECT_FALSE(s.sent);
        }
    // Without this count the loop would also pass with no event at all. It catches a packet told
    // twice as well, at the purge and again at the close.
    EXPECT_EQ(told, 1u);
}

} // namespace
