// The window's operations as timelines against the display simulator: from the
// port's opening to its closing, every packet and every fixed pause in order,
// with their lengths. A pause cut, added or moved anywhere in an operation is a
// fault: the display drops a command that comes too early.
#include <functional>
#include <string>

#include <QLineEdit>

#include "app/unit1.h"
#include "app_test_support.h"
#include "display/display_keys.h"
#include "display/vqr.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"
#include "tests/display/timeline.h"

namespace {

using namespace timeline;
using apptest::BoxAnswerer;

Timeline PortOpen()
{
    return {Pause(100)};
}
Timeline PortClose()
{
    return {Pause(100), Pause(100)};
}
// A display that drives its busy line: it is probed, released and asked who it is.
Timeline Detection()
{
    return Probe(1) + Probe(0) + InfoRequest(0x32);
}
Timeline Greeting()
{
    return Timeline{Text("VQ-R730 customization tool")} + EachByte({0x0D, 0x0A}) +
           Timeline{Text("Succeeded Communication Test")};
}
Step Command(std::initializer_list<uint8_t> bytes)
{
    return Packet(bytes);
}
Step MakerRecord(char n, const std::string& data)
{
    std::vector<uint8_t> r{0x1F, 0x28, 0x43, static_cast<uint8_t>(data.size() + 5), 0x00, 0x00, 0x01, 0x80, '#',
                           static_cast<uint8_t>(n)};
    r.insert(r.end(), data.begin(), data.end());
    return Packet(r);
}

struct Case {
    const char* name;
    sim::BusyLine line;
    bool silent;     // the display never answers an information request
    const char* ini; // the settings file
    int page;        // -1: the communication test, else the set-up of that page
    const char* box;
    std::function<Timeline()> expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case Cases[] = {
    {"CommunicationTest", sim::BusyLine::Both, false, "", -1, "Succeeded in the communication with VQ-R730.",
     [] { return PortOpen() + Initialize() + Detection() + InfoRequest(0x43) + Greeting() + PortClose(); }},
    {"CommunicationTestWithoutIdentity", sim::BusyLine::Cts, true, "", -1,
     "Succeeded in the communication with VQ-R.\rBut, can't get information of VQ-R.",
     [] { return PortOpen() + Initialize() + Detection() + Greeting() + PortClose(); }},
    {"CommandDefaultChanged", sim::BusyLine::Dsr, false, "[LastSetting]\nCommandDefault=1\nCodePage=7\nInternational=2\n",
     1, "Finished the Command Default setting.",
     [] {
         return PortOpen() + Detection() + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00})} + Drain(100) +
                Timeline{Command({0x1B, 0x74, 0x11}), Command({0x1B, 0x52, 0x02}),
                         Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01})} +
                Drain(100) + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01})} + Drain(100) +
                Timeline{Text("Finished the Command Default setting.")} + PortClose();
     }},
    {"CommandDefaultFactory", sim::BusyLine::Dsr, false, "[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n",
     1, "Finished the Command Default setting.",
     [] {
         return PortOpen() + Detection() + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00})} + Drain(100) +
                Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01})} + Drain(100) +
                Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x00})} + Drain(100) +
                Timeline{Text("Finished the Command Default setting.")} + PortClose();
     }},
    {"MemorySwitches", sim::BusyLine::Cts, false, "[LastSetting]\nPOStatus=1\nPass256x64=0\nPOMacro=1\nEmurate=0\n", 2,
     "FInished the Memory Switch setting",
     [] {
         return PortOpen() + Detection() +
                Timeline{UserEntry(),
                         Command({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01, '2', '2', '2', '2', '2', '2', '0', '1'}),
                         Pause(2000),
                         Command({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x05, '2', '2', '2', '2', '1', '1', '0', '1'}),
                         Pause(2000), UserExit()} +
                Drain(2000) + Timeline{Text("Finished the Memory Switch setting.")} + PortClose();
     }},
    {"DisplayInformation", sim::BusyLine::Dsr, false, "[FactoryMode]\nWriteSerial=1\n", 3,
     "Saves to VQ-R the Serial Number",
     [] {
         return PortOpen() + Detection() +
                Timeline{FactoryGuard(true), MakerRecord('1', "KAVEL"), MakerRecord('2', "VQ-R730"),
                         MakerRecord('3', "SN1"), FactoryGuard(false)} +
                Drain(2000) + Timeline{Text("Finished the Display Information setting.")} + PortClose();
     }},
    // Nothing on the line drives a handshake input and nothing answers: no probe, no setting.
    {"SetUpWithoutDisplay", sim::BusyLine::None, true, "", 2, "Couldn't find VQ-R.\rPlease check the communication parameter of VQ-R",
     [] { return PortOpen() + Probe(0) + InfoRequest(0x32) + PortClose(); }},
};

class WindowTimeline : public apptest::TempDirTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
};

TEST_P(WindowTimeline, PacketsAndPausesInOrder)
{
    const Case& c = GetParam();
    sim::InProcessDisplay display(1, c.line);
    // Without a busy line, no modem lines at all: otherwise RTS/CTS flow control
    // holds the identity request for the whole write time-out.
    display.line()->setModemLines(c.line != sim::BusyLine::None);
    sim::Faults faults;
    faults.silent = c.silent;
    display.setFaults(faults);
    writeFile("R7Custum.ini", c.ini);
    TVQCustomize w;
    w.Edit6->setText("SN1");
    if (c.page >= 0)
        w.SetActivePage(c.page);
    BoxAnswerer boxes;
    Timeline steps;
    {
        Recorder recorder(display.line(), [] { return Device && Device->Comm ? Device->Comm.get() : nullptr; });
        if (c.page < 0)
            w.Button2Click();
        else
            w.Button1Click();
        steps = recorder.steps();
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, c.box);
    EXPECT_EQ(Render(steps), Render(c.expected()));
    w.close();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowTimeline, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
