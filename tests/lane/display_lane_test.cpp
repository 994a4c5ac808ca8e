// The display controller on the kernel's 8250 driver, end to end: the controller
// runs in the guest, vqr-sim plays the display on the host's end of the line. Its
// busy signal drives DSR and CTS through the lane's state file, and it answers
// one byte at a time at the line's character time, as a display on a UART does.
// The cable's wiring picks which of the two lines the tool can see.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "display/vqr.h"
#include "far_end.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LinePort = 2; // COM2: the guest's /dev/ttyS1

class DisplayOnRealLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application::setDispatcher(ui);
        serial::PortTable::setDevicePath(LinePort, "/dev/ttyS1");
        vqr.SetPortNo(LinePort);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
        vqr.SetFlowCtrl(cfcDtrDsr); // the window's default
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

// The window's communication test (its controller steps): the handshake line is
// found by the busy probe, the display identified, and its model name read whole
// although it arrives byte by byte.
TEST_F(DisplayOnRealLine, CommunicationTest)
{
    struct Case {
        const char* wiring;
        bool dsrFound, ctsFound;
        TCommFlowCtrls flow;
    };
    const Case cases[] = {
        {"DSR=1 CTS=1", true, true, cfcDtrDsr},
        {"DSR=1 CTS=0", true, false, cfcDtrDsr},
        {"DSR=0 CTS=1", false, true, cfcRtsCts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wiring);
        lane::wire(c.wiring);
        vqr.SetFlowCtrl(cfcDtrDsr);
        const auto start = Clock::now();
        ASSERT_TRUE(vqr.Open());
        vqr.Initialize();
        vqr.GetConnectionLine();
        const std::string model = vqr.Identified ? vqr.DisplayInfo(0x43) : std::string("(not identified)");
        const uint32_t failed = vqr.Comm->FailedPackets();
        const bool closed = vqr.close();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("lane: communication test with %s took %.2f s (model \"%s\", DSR %d, CTS %d, %u packets failed)\n",
                    c.wiring, seconds, model.c_str(), vqr.DsrLineFound, vqr.CtsLineFound, failed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(vqr.DsrLineFound, c.dsrFound);
        EXPECT_EQ(vqr.CtsLineFound, c.ctsFound);
        EXPECT_EQ(vqr.FlowCtrl, c.flow);
        EXPECT_TRUE(vqr.Identified) << "the identity answer was not read whole";
        EXPECT_EQ(model, "VQ-R730") << "the model name was not read whole";
    }
    EXPECT_FALSE(lane::simLogLine("busy signalled", 10s).empty()) << "the busy probe never reached the display";
}

// The memory-switch set-up as the window runs it: communication test, user
// setting mode, both switches, the mode left, the confirmation on the display;
// every command reached the line, across the busy signal's DSR hold.
TEST_F(DisplayOnRealLine, MemorySwitchSetUp)
{
    ASSERT_TRUE(vqr.Open());
    const uint32_t failedBefore = vqr.Comm->FailedPackets();
    vqr.GetConnectionLine();
    ASSERT_TRUE(vqr.Identified || vqr.DsrLineFound || vqr.CtsLineFound) << "the display was not found";
    vqr.UserModeIn();
    vqr.WriteMSW(1, "10222222");
    vqr.WriteMSW(5, "01102222");
    vqr.UserModeOut();
    EXPECT_TRUE(vqr.Comm->WaitTransmitIdle(vqr.Comm->TimeOutTrans() + 1000));
    EXPECT_EQ(vqr.Comm->TransmitPending(), 0);
    EXPECT_EQ(vqr.Comm->FailedPackets(), failedBefore);
    vqr.TransString("Finished the Memory Switch setting.");
    platform::Application::ProcessMessages();
    vqr.Comm->WaitTransmitIdle(vqr.Comm->TimeOutTrans() + 1000);
    EXPECT_TRUE(vqr.close());

    EXPECT_FALSE(lane::simLogLine("user setting mode entered", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("MSW1 pattern \"10222222\"", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("MSW5 pattern", 10s).empty());
    EXPECT_FALSE(lane::simLogLine("user setting mode left", 10s).empty());
    EXPECT_TRUE(lane::simLogLine("refused", 1s).empty());
}

} // namespace
