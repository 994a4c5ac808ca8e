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
#include "tests/operations/operation_timelines.h"

namespace {

using namespace timeline;
using apptest::BoxAnswerer;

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
