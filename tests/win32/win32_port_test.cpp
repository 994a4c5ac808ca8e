// The port object on the Win32 backend, against Wine's COM ports: the line
// settings reaching the line, bytes both ways through the receive worker's
// WaitCommEvent and ClearCommError, the modem lines through GetCommModemStatus
// and EscapeCommFunction, a close that ends every pending call, and the opens
// that fail with their explanation.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "platform/worker_thread.h"
#include "serial/commx.h"
#include "serial/failed_open.h"
#include "serial/port_discovery_win32.h"
#include "serial/port_table.h"
#include "serial/win32_error.h"
#include "tests/win32/wine_line.h"

namespace {

using namespace std::chrono_literals;

class Win32Port : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!echoPort || !state)
            GTEST_SKIP() << "needs the peer of scripts/test-windows (VQR_WINE_ECHO_PORT, VQR_WINE_ECHO_STATE)";
        platform::Application::setDispatcher(ui);
        state->farLines = 0;
        comm = std::make_unique<TCommX>(ui);
        comm->SetPortNo(echoPort);
    }
    void TearDown() override
    {
        comm.reset();
        platform::Application::setDispatcher(nullptr);
    }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        return ui->processUntil(done, timeout);
    }

    const int echoPort = wine::portFromEnvironment("VQR_WINE_ECHO_PORT");
    wine::MappedState state{"VQR_WINE_ECHO_STATE"};
    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    std::unique_ptr<TCommX> comm;
};

TEST_F(Win32Port, OpenSendsTheLineSettingsAsTheyWereSet)
{
    struct Case {
        int bitRate, dataBits;
        TCommParityBits parity;
        TCommStopBits stop;
        uint32_t parityCode, stopBits;
    } cases[] = {
        {9600, 8, cpbNone, csb1, 'N', 1},
        {19200, 7, cpbEven, csb2, 'E', 2},
        {4800, 8, cpbOdd, csb1, 'O', 1},
    };
    for (const Case& c : cases) {
        comm->SetBitRate(c.bitRate);
        comm->SetCharSize(c.dataBits);
        comm->SetParityBit(c.parity);
        comm->SetStopBit(c.stop);
        try {
            comm->Open();
        } catch (const ECommError& e) {
            FAIL() << c.bitRate << " " << c.dataBits << ": " << e.what() << " " << e.RefusedCall() << " "
                   << e.RefusedError();
        }
        EXPECT_EQ(state->bitRate.load(), static_cast<uint32_t>(c.bitRate));
        EXPECT_EQ(state->dataBits.load(), static_cast<uint32_t>(c.dataBits));
        EXPECT_EQ(state->parity.load(), c.parityCode);
        EXPECT_EQ(state->stopBits.load(), c.stopBits);
        // A setter while open sends the record again at once.
        comm->SetBitRate(38400);
        EXPECT_EQ(state->bitRate.load(), 38400u);
        comm->Close();
    }
}

TEST_F(Win32Port, BytesGoOutAndTheirEchoComesBackThroughOnReceive)
{
    ASSERT_NO_THROW(comm->Open());
    std::string got;
    comm->OnReceive = [&](TCustomCommX* sender, int size) {
        std::vector<char> buffer(static_cast<size_t>(size));
        const int n = sender->Read(buffer.data(), size);
        if (n > 0)
            got.append(buffer.data(), static_cast<size_t>(n));
    };
    // More than one packet (BufLenTrans 2048), echoed a byte a millisecond.
    std::string sent;
    for (int i = 0; i < 2500; ++i)
        sent += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(comm->WriteString(sent));
    EXPECT_TRUE(pumpUntil([&] { return got.size() >= sent.size(); }, 30s)) << got.size() << " bytes came back";
    EXPECT_EQ(got, sent);
    EXPECT_EQ(comm->FailedPackets(), 0u);
}

TEST_F(Win32Port, WithoutAHandlerTheBytesWaitForRead)
{
    ASSERT_NO_THROW(comm->Open());
    ASSERT_TRUE(comm->WriteString("ping"));
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 4; }));
    char buffer[8] = {};
    EXPECT_EQ(comm->Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(comm->InQueueCount(), 0);

    // What arrives and is purged never reaches a reader.
    ASSERT_TRUE(comm->WriteString("gone"));
    EXPECT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 4; }));
    comm->PurgeReceive();
    EXPECT_EQ(comm->InQueueCount(), 0);
    EXPECT_EQ(comm->ReadByte(), -1) << "after the receive time-out";
}

TEST_F(Win32Port, ModemLinesGoThroughTheWin32Calls)
{
    comm->SetFlowCtrl(cfcNone); // DTR and RTS enabled, both driven by hand
    ASSERT_NO_THROW(comm->Open());
    EXPECT_EQ(state->nearLines.load() & (wine::LineDtr | wine::LineRts), wine::LineDtr | wine::LineRts);

    struct FarEnd {
        uint32_t lines;
        bool dsr, cts;
    } farEnds[] = {{0, false, false}, {wine::LineDsr, true, false}, {wine::LineCts, false, true},
               {wine::LineDsr | wine::LineCts, true, true}};
    for (const FarEnd& f : farEnds) {
        state->farLines = f.lines;
        EXPECT_EQ(comm->DsrOn(), f.dsr) << f.lines;
        EXPECT_EQ(comm->CtsOn(), f.cts) << f.lines;
    }

    comm->SetDtr(false);
    EXPECT_EQ(state->nearLines.load() & wine::LineDtr, 0u);
    comm->SetRts(false);
    EXPECT_EQ(state->nearLines.load() & wine::LineRts, 0u);
    comm->SetDtr(true);
    comm->SetRts(true);
    EXPECT_EQ(state->nearLines.load() & (wine::LineDtr | wine::LineRts), wine::LineDtr | wine::LineRts);

    // The close drops both.
    comm->Close();
    EXPECT_EQ(state->nearLines.load() & (wine::LineDtr | wine::LineRts), 0u);
    EXPECT_FALSE(comm->DsrOn());
}

// The receive worker waits in WaitCommEvent the whole time the port is idle; the
// close must end that wait, or the worker never ends.
TEST_F(Win32Port, CloseEndsThePendingWaitAndTheWorkersEnd)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_THROW(comm->Open());
        ASSERT_TRUE(comm->WriteString("x"));
        ASSERT_TRUE(pumpUntil([&] { return comm->InQueueCount() == 1; }));
        comm->Close();
    }
    EXPECT_TRUE(platform::WaitWorkersEnded(20s));
    // And the port is free again at once.
    ASSERT_NO_THROW(comm->Open());
    comm->Close();
}

// Windows opens a COM port for one program at a time and refuses the next
// (ERROR_ACCESS_DENIED, on some drivers ERROR_SHARING_VIOLATION). Wine lets a
// second open through, so only the explanation of that refusal is shown here.
TEST(Win32PortOpen, AnOpenRefusedAsInUseIsExplainedAsHeldByAnotherProgram)
{
    for (const int error : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::string text = serial::explainOpenFailure({4, "\\\\.\\COM4", error, "Couldn't open the COM port."});
        EXPECT_NE(text.find("Cause: another program holds COM4"), std::string::npos) << text;
        EXPECT_NE(text.find("point-of-sale service"), std::string::npos) << text;
    }
}

TEST(Win32PortOpen, APortWithoutDeviceOrWithoutSettingsIsExplained)
{
    const int noSettingsPort = wine::portFromEnvironment("VQR_WINE_NO_SETTINGS_PORT");
    if (!noSettingsPort)
        GTEST_SKIP() << "needs the ports of scripts/test-windows (VQR_WINE_NO_SETTINGS_PORT)";
    // COM3 stands for a port Windows does not have, as a [Ports] entry makes it.
    const int missingPort = 3;
    serial::PortTable::setDevicePath(missingPort, "COM199");
    struct Case {
        int port;
        std::string device;
        const char* cause;
    } cases[] = {
        {missingPort, "COM199", "Cause: no such port: Windows knows no COM199."},
        // Wine opens a Ports entry whose target is missing; GetCommState then fails.
        {noSettingsPort, "\\\\.\\COM" + std::to_string(noSettingsPort), "opened, but takes no serial settings"},
    };
    for (const Case& c : cases) {
        TCommX comm;
        comm.SetPortNo(c.port);
        try {
            comm.Open();
            ADD_FAILURE() << "COM" << c.port << " opened";
        } catch (const ECommError& e) {
            EXPECT_STREQ(e.what(), "Couldn't open the COM port.");
            EXPECT_EQ(e.Path(), c.device);
            EXPECT_NE(e.Errno(), 0);
            const std::string text = serial::explainOpenFailure({c.port, e.Path(), e.Errno(), e.what()});
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        }
        EXPECT_FALSE(comm.IsOpen());
    }
    serial::PortTable::reset();
}

// Wine lists its COM ports in SERIALCOMM (SetupAPI knows none of them).
TEST(Win32Discovery, ThePortsWindowsKnowsAreListedInNumberOrder)
{
    if (!wine::portFromEnvironment("VQR_WINE_ECHO_PORT"))
        GTEST_SKIP() << "needs the ports of scripts/test-windows";
    const auto ports = serial::discoverSerialPorts();
    ASSERT_GE(ports.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(ports[i].name, "COM" + std::to_string(i + 1));
        EXPECT_EQ(ports[i].node, "\\\\.\\COM" + std::to_string(i + 1));
    }
    EXPECT_EQ(serial::lookUpPort("\\\\.\\COM2").presence, serial::PortPresence::Present);
    EXPECT_EQ(serial::describePort("COM199"), "COM199: no such device");
}

} // namespace
