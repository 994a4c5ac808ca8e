// A USB serial adapter on its own driver: QEMU's emulated FTDI chip on an xHCI
// controller, /dev/ttyUSB0 on the guest's ftdi_sio and usbserial drivers, with
// vqr-sim as the display on the host's end. What a UART cannot show: the chip
// as sysfs names it, modem lines that only a fresh read sees (the emulated chip
// reports their changes only along with received data, so a wait for a modem
// interrupt would never end), and the adapter pulled and plugged back (through
// QEMU's monitor, on the host).
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "display/vqr.h"
#include "far_end.h"
#include "guest_line.h"
#include "memory_switch_setup.h"
#include "operations/messages.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/commx.h"
#include "serial/port_discovery_linux.h"
#include "serial/port_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LinePort = 2; // COM2: the adapter
constexpr auto NodeWait = 30s;
// Longer than any set-up that ends by itself (its pauses and write time-outs);
// a set-up still running then hangs.
constexpr auto SetUpBound = 90s;

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string resolved(const std::string& path)
{
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) ? std::string(target) : std::string();
}

std::string linkName(const std::string& path)
{
    const std::string target = resolved(path);
    return target.substr(target.rfind('/') + 1);
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class UsbAdapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application::setDispatcher(ui);
        ASSERT_TRUE(lane::waitForNode(lane::linePath(), NodeWait)) << lane::linePath() << " did not appear";
        serial::PortTable::setDevicePath(LinePort, lane::linePath());
        lane::wire("DSR=1 CTS=1");
        lane::markSimLog();
    }
    void TearDown() override
    {
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
        lane::wire("DSR=1 CTS=1");
    }

    static std::unique_ptr<TVQR> controller()
    {
        auto vqr = std::make_unique<TVQR>();
        vqr->SetPortNo(LinePort);
        vqr->SetBitRate(9600);
        vqr->SetCharSize(8);
        return vqr;
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
};

// What port discovery reads: the tty's device is the adapter's port on
// ftdi_sio, whose USB device carries the chip's ids and strings (the serial
// number is the one the host gave the emulated chip).
TEST_F(UsbAdapter, SysfsNamesTheDriverAndTheChip)
{
    const std::string tty = "/sys/class/tty/" + lane::linePath().substr(5);
    const std::string port = resolved(tty + "/device");
    ASSERT_FALSE(port.empty()) << tty << "/device is missing";
    const std::string usb = resolved(port + "/../.."); // port, interface, device
    const char* serial = std::getenv("LANE_USB_SERIAL");
    // What each file holds; nullptr: any text, the emulator's own.
    struct Field {
        const char* name;
        std::string value;
        const char* expected;
    };
    const Field fields[] = {
        {"port driver", linkName(port + "/driver"), "ftdi_sio"},
        {"interface driver", linkName(port + "/../driver"), "ftdi_sio"},
        {"idVendor", firstLine(usb + "/idVendor"), "0403"},
        {"idProduct", firstLine(usb + "/idProduct"), "6001"},
        {"manufacturer", firstLine(usb + "/manufacturer"), nullptr},
        {"product", firstLine(usb + "/product"), nullptr},
        {"serial", firstLine(usb + "/serial"), serial ? serial : ""},
    };
    std::printf("lane: sysfs port: %s\n", port.c_str());
    for (const auto& f : fields) {
        std::printf("lane: sysfs %s: %s\n", f.name, f.value.c_str());
        if (f.expected)
            EXPECT_EQ(f.value, f.expected) << f.name;
        else
            EXPECT_FALSE(f.value.empty()) << f.name;
    }
}

// Port discovery on the guest's real sysfs: the adapter with its driver and the
// chip's ids and strings, found without opening it.
TEST_F(UsbAdapter, DiscoveryFindsTheAdapter)
{
    const auto ports = serial::discoverSerialPorts();
    const serial::SerialPortInfo* adapter = nullptr;
    for (const auto& p : ports)
        if (p.node == lane::linePath())
            adapter = &p;
    ASSERT_NE(adapter, nullptr) << lane::linePath() << " was not found among " << ports.size() << " ports";
    std::printf("lane: discovery: %s\n", serial::describePort(lane::linePath(), serial::SystemRoots{}).c_str());
    EXPECT_EQ(adapter->driver, "ftdi_sio");
    EXPECT_TRUE(adapter->usb);
    EXPECT_EQ(adapter->vendorId, 0x0403);
    EXPECT_EQ(adapter->productId, 0x6001);
    EXPECT_FALSE(adapter->product.empty());
    const char* serial = std::getenv("LANE_USB_SERIAL");
    EXPECT_EQ(adapter->serialNumber, serial ? serial : "");
    EXPECT_NE(serial::describePort(lane::linePath(), serial::SystemRoots{}).find(adapter->product), std::string::npos);
}

// ftdi_sio hands input up every 16 ms unless the port asks for low latency: the
// port object asks at open and puts the driver's setting back at close.
TEST_F(UsbAdapter, LowLatencyWhileOpenAndRestoredAtClose)
{
    // A second descriptor to read the driver's flags; it takes no lock, so the
    // port object's own open is not refused.
    const int watch = ::open(lane::linePath().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0) << lane::linePath();
    auto lowLatency = [watch] {
        serial_struct info{};
        return ::ioctl(watch, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) != 0;
    };
    const bool before = lowLatency();
    EXPECT_FALSE(before) << "the driver had low latency on before the open";
    TCommX comm(ui);
    comm.SetPortNo(LinePort);
    comm.SetBitRate(9600);
    comm.Open();
    EXPECT_TRUE(lowLatency()) << "not asked for at open";
    comm.Close();
    EXPECT_EQ(lowLatency(), before) << "not put back at close";
    ::close(watch);
}

// Linux has no DSR output flow control, so the port holds a packet itself until
// DSR is on. This chip never reports the change by itself: the hold must look at
// the line afresh, or the packet would wait out its time-out.
TEST_F(UsbAdapter, DsrHoldEndsWhenDsrComesOn)
{
    TCommX comm(ui);
    comm.SetPortNo(LinePort);
    comm.SetFlowCtrl(cfcDtrDsr);
    comm.SetTimeOutTrans(60000);
    comm.Open();
    ASSERT_TRUE(comm.IsOpen());
    lane::wire("DSR=0 CTS=1");
    EXPECT_FALSE(comm.DsrOn());
    EXPECT_TRUE(comm.CtsOn());
    const uint8_t codeTable[] = {0x1B, 0x74, 0x07};
    ASSERT_TRUE(comm.Write(codeTable, sizeof codeTable));
    EXPECT_TRUE(lane::simLogLine("code table 7", 500ms).empty()) << "sent while DSR was off";
    EXPECT_EQ(comm.TransmitPending(), 3);

    lane::wire("DSR=1 CTS=1");
    EXPECT_TRUE(comm.DsrOn());
    EXPECT_FALSE(lane::simLogLine("code table 7", 5s).empty()) << "still held with DSR on";
    EXPECT_TRUE(comm.WaitTransmitIdle(5000));
    EXPECT_EQ(comm.FailedPackets(), 0u);
    comm.Close();
}

// The adapter pulled while the set-up waits after memory switch 1: the rest of
// the set-up fails at once, nothing hangs or spins, the port is closed for good.
// Plugged back, the adapter is the same node again (none of the old one is held
// open), and the next operation on it succeeds.
TEST_F(UsbAdapter, PulledDuringSetUpThenPluggedBack)
{
    struct Run {
        operations::Outcome outcome;
        operations::RunFacts facts;
    };
    auto run = std::make_shared<Run>();
    std::shared_ptr<TVQR> vqr = controller();
    std::promise<void> finished;
    std::future<void> ended = finished.get_future();
    // The set-up runs on its own thread, which is the user-interface thread while
    // it runs; this one pulls the adapter meanwhile.
    std::thread setUp([run, vqr, finished = std::move(finished)]() mutable {
        run->outcome = lane::memorySwitchSetUp(*vqr, &run->facts);
        finished.set_value();
    });

    // Switch 1 has reached the display; the set-up pauses 2 s before switch 5.
    EXPECT_FALSE(lane::simLogLine("MSW1 pattern", 60s).empty()) << "the set-up never wrote switch 1";
    lane::ask("unplug");
    const auto pulled = Clock::now();
    const double cpuAtPull = processCpuSeconds();
    const bool done = ended.wait_for(SetUpBound) == std::future_status::ready;
    const double seconds = std::chrono::duration<double>(Clock::now() - pulled).count();
    const double cpu = processCpuSeconds() - cpuAtPull;
    std::printf("lane: set-up after the pull: %.2f s, %.2f s of processor time, %u packets failed\n", seconds, cpu,
                run->facts.packetsFailed);
    if (!done) {
        setUp.detach(); // it holds what it uses
        FAIL() << "the set-up did not end within " << SetUpBound.count() << " s of the pull";
    }
    setUp.join();
    // The failure outcome, never the confirmation; the line went while the
    // display was in user setting mode, so the outcome says it may still be.
    EXPECT_EQ(run->outcome.result, operations::Result::Failed) << run->outcome.text;
    EXPECT_EQ(run->outcome.text, operations::text::FailedInMode);
    EXPECT_TRUE(run->facts.dsrLineFound);
    EXPECT_GT(run->facts.packetsFailed, 0u) << "the writes after the pull did not fail";
    EXPECT_FALSE(vqr->Opened);
    // The set-up spends that time in its pauses; a thread spinning on the
    // vanished device would take the processor for all of it.
    EXPECT_LT(cpu, 0.1 * seconds) << "a thread kept the processor busy after the pull";
    EXPECT_NE(::access(lane::linePath().c_str(), F_OK), 0) << "the node stayed while the adapter was out";
    EXPECT_TRUE(lane::simLogLine("MSW5 pattern", 1s).empty());
    EXPECT_TRUE(lane::simLogLine("user setting mode left", 1s).empty());

    // Plugged back: the communication test on the same COM, both ways through
    // the adapter (the identity and the model name read back whole).
    lane::ask("plug");
    ASSERT_TRUE(lane::waitForNode(lane::linePath(), NodeWait)) << lane::linePath() << " did not come back";
    auto again = controller();
    operations::RunFacts facts;
    const operations::Outcome outcome = lane::communicationTest(*again, &facts);
    EXPECT_EQ(outcome.text, "Succeeded in the communication with VQ-R730.");
    EXPECT_TRUE(facts.dsrLineFound);
    EXPECT_TRUE(facts.identified);
    EXPECT_EQ(facts.packetsFailed, 0u);
}

} // namespace
