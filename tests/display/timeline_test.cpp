// The controller's operations as timelines: the packets and the fixed pauses in
// order, with their lengths. The display drops a command that comes too early, so
// a pause that is cut, added or moved is a fault even when every byte is right.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_fixture.h"
#include "display/display_keys.h"
#include "tests/display/timeline.h"

namespace {

using namespace timeline;

// The port object's own pauses around opening and closing.
Timeline PortClose()
{
    return {Pause(100), Pause(100)};
}
Timeline PortOpen()
{
    return {Pause(100)};
}
// Each pass closes and reopens the port before its bytes, so seven passes hold 21 pauses of 100. A
// run on a port that was closed adds PortOpen in front and PortClose at the end, 24 pauses in all.
// The rates do not show in a timeline; the last test checks them.
Timeline DeviceSelectAtSevenRates()
{
    Timeline t;
    for (int pass = 0; pass < 7; ++pass)
        t = t + PortClose() + PortOpen() + EachByte({0x1B, 0x3D, 0x02});
    return t;
}

// The expected timeline is a function, so it is built when the test runs and not while the static
// table is being initialized.
struct Case {
    const char* name;
    std::function<void(TVQR&)> before; // not recorded
    std::function<void(TVQR&)> run;
    std::function<Timeline()> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Stands in where a case needs no preparation: calling an empty std::function would throw
// std::bad_function_call.
void Nothing(TVQR&) {}

const Case Cases[] = {
    {"Initialize", Nothing, [](TVQR& d) { d.Initialize(); }, [] { return Initialize(); }},
    {"ProbeBusy", Nothing, [](TVQR& d) { d.USv(1); }, [] { return Probe(1); }},
    {"ProbeRelease", Nothing, [](TVQR& d) { d.USv(0); }, [] { return Probe(0); }},
    {"DisplayInfo", Nothing, [](TVQR& d) { d.DisplayInfo(0x43); }, [] { return InfoRequest(0x43); }},
    // The display drives neither line down here: no line is found, the identity is asked all the same.
    {"ConnectionLine", Nothing, [](TVQR& d) { d.GetConnectionLine(); },
     [] { return Probe(1) + Probe(0) + InfoRequest(0x32); }},
    {"UserModeIn", Nothing, [](TVQR& d) { d.UserModeIn(); }, [] { return Timeline{UserEntry()}; }},
    {"UserModeOut", [](TVQR& d) { d.UserModeIn(); }, [](TVQR& d) { d.UserModeOut(); },
     [] { return Timeline{UserExit()} + Drain(2000); }},
    {"FactoryModeIn", Nothing, [](TVQR& d) { d.FactoryModeIn(); }, [] { return Timeline{FactoryGuard(true)}; }},
    {"FactoryModeOut", [](TVQR& d) { d.FactoryModeIn(); }, [](TVQR& d) { d.FactoryModeOut(); },
     [] { return Timeline{FactoryGuard(false)} + Drain(2000); }},
    {"WriteMswOutsideUserMode", Nothing, [](TVQR& d) { d.WriteMSW(1, "10222222"); },
     [] {
         // The two bytes after the third give the count of those that follow, low byte first: 0x0A
         // 0x00 is ten, made up of 0x03, the switch number and eight characters. The pattern goes
         // out last character first, so "10222222" is sent as 22222201. Outside user mode the
         // write brings its own entry and exit.
         return Timeline{UserEntry(),
                         Packet({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01, '2', '2', '2', '2', '2', '2', '0', '1'}),
                         Pause(2000), UserExit()} +
                Drain(2000);
     }},
    {"WriteMswInUserMode", [](TVQR& d) { d.UserModeIn(); }, [](TVQR& d) { d.WriteMSW(5, "00002222"); },
     [] {
         // The mode was entered in the unrecorded step, so neither an entry nor an exit may appear
         // here. The pause of 2000 belongs to the write itself and stays.
         return Timeline{Packet({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x05, '2', '2', '2', '2', '0', '0', '0', '0'}),
                         Pause(2000)};
     }},
    {"WriteMswOtherSwitch", Nothing, [](TVQR& d) { d.WriteMSW(3, "11111111"); }, [] { return Timeline{}; }},
    {"Customize", Nothing, [](TVQR& d) { d.Customize(false); },
     [] { return Timeline{Packet({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01})} + Drain(100); }},
    {"InitLoadArea", Nothing, [](TVQR& d) { d.InitLoadArea(true); },
     [] { return Timeline{Packet({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01})} + Drain(100); }},
    {"InitFactoryDefault", Nothing, [](TVQR& d) { d.InitFactoryDefault(); },
     [] { return Timeline{Packet({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00})} + Drain(100); }},
    {"MakerRecordOutsideFactoryMode", Nothing, [](TVQR& d) { d.SetKAVELNV("#2", "AB"); },
     [] {
         // The count is 7: three bytes, the two-character key and the two characters of data.
         // Unlike a switch write, no pause is expected between the record and the exit.
         return Timeline{FactoryGuard(true),
                         Packet({0x1F, 0x28, 0x43, 0x07, 0x00, 0x00, 0x01, 0x80, '#', '2', 'A', 'B'}),
                         FactoryGuard(false)} +
                Drain(2000);
     }},
    {"UserRecordOutsideUserMode", Nothing, [](TVQR& d) { d.SetUSERNV("#9", ""); },
     [] {
         // Empty data leaves only the key after the three bytes, so the count drops to 5. The
         // third of those bytes is 0x00 here and 0x80 in a maker record.
         return Timeline{UserEntry(), Packet({0x1F, 0x28, 0x43, 0x05, 0x00, 0x00, 0x01, 0x00, '#', '9'}),
                         UserExit()} +
                Drain(2000);
     }},
    {"PrinterDisableOpen", Nothing, [](TVQR& d) { d.PrinterDisable(); }, [] { return DeviceSelectAtSevenRates(); }},
    {"PrinterDisableClosed", [](TVQR& d) { d.close(); }, [](TVQR& d) { d.PrinterDisable(); },
     [] { return PortOpen() + DeviceSelectAtSevenRates() + PortClose(); }},
};

class TimelineTest : public ControllerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TimelineTest, PacketsAndPausesInOrder)
{
    const Case& c = GetParam();
    open();
    c.before(vqr);
    // Packets still leaving from the preparation would be recorded as steps of the operation, so
    // they must be out before the recorder starts.
    if (vqr.Comm) {
        ASSERT_TRUE(vqr.Comm->WaitTransmitIdle(10000));
    }
    Timeline steps;
    {
        // The recorder gets a callable, so vqr.Comm is looked up when it is needed and not fixed
        // before the operation runs.
        Recorder recorder(line, [this] { return vqr.Comm.get(); });
        c.run(vqr);
        // The operation may return with packets still queued; they have to leave while the
        // recorder exists, before its steps are copied out.
        if (vqr.Comm) {
            ASSERT_TRUE(vqr.Comm->WaitTransmitIdle(10000));
        }
        steps = recorder.steps();
    }
    EXPECT_EQ(Render(steps), Render(c.expected()));
}

// Each pause starts once the packets before it have left the transmit worker for
// the driver, not when they were queued: a worker that runs late lengthens what
// the display gets and never shortens it. Here every write stays in the driver
// for a while (the line's data handler holds it), and a pause that begins
// meanwhile is caught.
std::mutex g_pauseMutex;
std::condition_variable g_pauseBegun;
std::atomic<int> g_pausesBegun{0};
std::atomic<int> g_pausesEarly{0};
std::function<int()> g_pending;
std::thread::id g_operationThread;

void OnPauseBegins(int)
{
    if (std::this_thread::get_id() != g_operationThread)
        return;
    if (g_pending && g_pending() > 0)
        ++g_pausesEarly;
    {
        std::lock_guard lock(g_pauseMutex);
        ++g_pausesBegun;
    }
    g_pauseBegun.notify_all();
}

TEST_P(TimelineTest, EachPauseBeginsOnceThePacketsBeforeItHaveLeft)
{
    const Case& c = GetParam();
    open();
    c.before(vqr);
    if (vqr.Comm) {
        ASSERT_TRUE(vqr.Comm->WaitTransmitIdle(10000));
    }
    // A write is over once the handler returns: it waits for a pause to begin, at
    // most a while, which a pause that waits for the write never does.
    line->setDataHandler([](const uint8_t*, size_t) {
        std::unique_lock lock(g_pauseMutex);
        const int before = g_pausesBegun;
        g_pauseBegun.wait_for(lock, std::chrono::milliseconds(50), [&] { return g_pausesBegun != before; });
    });
    g_operationThread = std::this_thread::get_id();
    g_pending = [this] { return vqr.Comm ? vqr.Comm->TransmitPending() : 0; };
    g_pausesBegun = 0;
    g_pausesEarly = 0;
    platform::SetSleepObserver(&OnPauseBegins);
    c.run(vqr);
    platform::SetSleepObserver(nullptr);
    g_pending = nullptr;
    line->setDataHandler(nullptr);
    EXPECT_EQ(g_pausesEarly.load(), 0) << "of " << g_pausesBegun.load() << " pauses";
}

// The case name becomes part of the test name, so each row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Controller, TimelineTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The device select reaches a display set to any of the seven rates: each byte
// leaves at the rate of its pass, from 115200 bit/s halving down to 1800.
TEST_F(ControllerTest, PrinterDisableSendsEachPassAtItsRate)
{
    std::mutex mutex;
    std::vector<uint32_t> rates;
    // Each call adds one entry whatever its size, so three bytes sent as a single packet would
    // give one entry for the pass and fail the comparison.
    line->setDataHandler([&](const uint8_t*, size_t) {
        const uint32_t rate = line->portSettings().baudRate;
        std::lock_guard lock(mutex);
        rates.push_back(rate);
    });
    open();
    vqr.PrinterDisable();
    std::vector<uint32_t> expected;
    for (uint32_t rate : {115200u, 57600u, 28800u, 14400u, 7200u, 3600u, 1800u})
        expected.insert(expected.end(), 3, rate);
    std::lock_guard lock(mutex);
    EXPECT_EQ(rates, expected);
    // The last pass ran at 1800, so this shows that the line is back at 9600 afterwards.
    EXPECT_EQ(line->portSettings().baudRate, 9600u);
}

} // namespace
