// The display controller on a kernel serial driver, end to end: the controller
// runs in the guest on its line (the 8250 driver's /dev/ttyS1, or the USB
// adapter's /dev/ttyUSB0 on ftdi_sio, see guest_line.h), vqr-sim plays the
// display on the host's end of the line. Its
// busy signal drives DSR and CTS through the lane's state file, and it answers
// one byte at a time at the line's character time, as a display on a UART does.
// The cable's wiring picks which of the two lines the tool can see.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/vqr.h"
#include "far_end.h"
#include "guest_line.h"
#include "memory_switch_setup.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LinePort = 2; // COM2: the guest's line under test
// A USB adapter's node may come some time after the boot.
constexpr auto NodeWait = 30s;

class DisplayOnRealLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application::setDispatcher(ui);
        ASSERT_TRUE(lane::waitForNode(lane::linePath(), NodeWait)) << lane::linePath() << " did not appear";
        serial::PortTable::setDevicePath(LinePort, lane::linePath());
        vqr.SetPortNo(LinePort);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
        lane::wire("DSR=1 CTS=1");
        lane::markSimLog();
    }
    void TearDown() override
    {
        vqr.close();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
        lane::wire("DSR=1 CTS=1");
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    TVQR vqr;
};

// The window's communication test (its controller steps), once for each cable
// wiring and flow control left from an earlier operation; the outcomes are
// checked by the tests below. The flow control only matters until the probe: the
// line found decides it (DSR before CTS).
struct Wiring {
    const char* lines;
    TCommFlowCtrls before;
    bool dsrFound, ctsFound;
    TCommFlowCtrls after;
    bool onUsb = true; // run on the USB adapter's line too
};
const Wiring Wirings[] = {
    {"DSR=1 CTS=1", cfcRtsCts, true, true, cfcDtrDsr},
    {"DSR=1 CTS=0", cfcRtsCts, true, false, cfcDtrDsr},
    {"DSR=1 CTS=0", cfcDtrDsr, true, false, cfcDtrDsr},
    {"DSR=0 CTS=1", cfcRtsCts, false, true, cfcRtsCts},
    // The port holds for DSR itself, the same on every driver: the first two
    // commands wait out their write time-outs (20 s). Shown on the 8250 line only.
    {"DSR=0 CTS=1", cfcDtrDsr, false, true, cfcRtsCts, false},
};

std::vector<Wiring> wiringsHere()
{
    std::vector<Wiring> here;
    for (const auto& w : Wirings)
        if (w.onUsb || !lane::lineIsUsb())
            here.push_back(w);
    return here;
}

struct Outcome {
    Wiring wiring{};
    bool opened = false, closed = false;
    bool dsrFound = false, ctsFound = false, identified = false;
    TCommFlowCtrls flow = cfcNone;
    std::string model;
};

std::string describe(const Wiring& w)
{
    return std::string(w.lines) + (w.before == cfcDtrDsr ? ", from DTR/DSR" : ", from RTS/CTS");
}

class CommunicationTestOnRealLine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto ui = std::make_shared<platform::StdDispatcher>();
        platform::Application::setDispatcher(ui);
        lane::waitForNode(lane::linePath(), NodeWait); // if not, no open succeeds
        serial::PortTable::setDevicePath(LinePort, lane::linePath());
        for (const auto& w : wiringsHere()) {
            lane::wire(w.lines);
            TVQR vqr;
            vqr.SetPortNo(LinePort);
            vqr.SetBitRate(9600);
            vqr.SetCharSize(8);
            vqr.SetFlowCtrl(w.before);
            Outcome o;
            o.wiring = w;
            const auto start = Clock::now();
            o.opened = vqr.Open();
            if (o.opened) {
                vqr.Initialize();
                vqr.GetConnectionLine();
                o.identified = vqr.Identified;
                if (vqr.Identified)
                    o.model = vqr.DisplayInfo(0x43);
                o.dsrFound = vqr.DsrLineFound;
                o.ctsFound = vqr.CtsLineFound;
                o.flow = vqr.FlowCtrl;
            }
            const uint32_t failed = vqr.Comm ? vqr.Comm->FailedPackets() : 0;
            o.closed = vqr.close();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("lane: communication test, %s: %.2f s, DSR %d, CTS %d, identified %d, model \"%s\", "
                        "%u packets failed\n",
                        describe(w).c_str(), seconds, o.dsrFound, o.ctsFound, o.identified, o.model.c_str(), failed);
            outcomes().push_back(o);
        }
        lane::wire("DSR=1 CTS=1");
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
    }
    static std::vector<Outcome>& outcomes()
    {
        static std::vector<Outcome> all;
        return all;
    }
};

TEST_F(CommunicationTestOnRealLine, FindsTheHandshakeLine)
{
    ASSERT_EQ(outcomes().size(), wiringsHere().size());
    for (const auto& o : outcomes()) {
        SCOPED_TRACE(describe(o.wiring));
        EXPECT_TRUE(o.opened);
        EXPECT_TRUE(o.closed);
        EXPECT_EQ(o.dsrFound, o.wiring.dsrFound);
        EXPECT_EQ(o.ctsFound, o.wiring.ctsFound);
        EXPECT_EQ(o.flow, o.wiring.after);
    }
}

// The identity and the model name arrive byte by byte at the line's pace, during
// the information request's pause: each answer must be read whole.
TEST_F(CommunicationTestOnRealLine, ReadsTheAnswersWhole)
{
    ASSERT_EQ(outcomes().size(), wiringsHere().size());
    for (const auto& o : outcomes()) {
        SCOPED_TRACE(describe(o.wiring));
        EXPECT_TRUE(o.identified) << "the identity answer was not read whole";
        EXPECT_EQ(o.model, "VQ-R730") << "the model name was not read whole";
    }
}

// The memory-switch set-up as both front ends run it: communication test, user
// setting mode, both switches, the mode left, the confirmation on the display;
// every command reached the line, across the busy signal's DSR hold.
TEST_F(DisplayOnRealLine, MemorySwitchSetUp)
{
    operations::RunFacts facts;
    const operations::Outcome outcome = lane::memorySwitchSetUp(vqr, &facts);
    EXPECT_EQ(outcome.result, operations::Result::Succeeded) << outcome.text;
    EXPECT_EQ(outcome.text, "FInished the Memory Switch setting");
    EXPECT_EQ(facts.packetsFailed, 0u);
    EXPECT_FALSE(vqr.Opened);

    EXPECT_FALSE(lane::simLogLine("user setting mode entered", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("MSW1 pattern \"" + std::string(lane::Msw1Pattern) + "\"", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("MSW5 pattern", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("user setting mode left", 10s).empty());
    EXPECT_TRUE(lane::simLogLine("refused", 1s).empty());
}

} // namespace
