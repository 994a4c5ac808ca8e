// The controller against the simulated display on the in-process line: detection,
// identity, set-up, checked in the display's own state.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "display/display_keys.h"
#include "display/vqr.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"

namespace {

using namespace std::chrono_literals;
using sim::Cmd;

class SimulatedDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application::setDispatcher(ui);
        vqr.SetPortNo(1);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
    }

    void TearDown() override
    {
        vqr.close();
        display.reset();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
    }

    // The display answers at the line's rate unless told otherwise.
    void attach(sim::BusyLine wiring = sim::BusyLine::Both, sim::Pacing pacing = sim::Pacing::LineRate)
    {
        display = std::make_unique<sim::InProcessDisplay>(1, wiring, pacing);
        ASSERT_TRUE(vqr.Open());
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    std::unique_ptr<sim::InProcessDisplay> display;
    TVQR vqr;
};

// The communication test's path: reset, detection, identity, model name, greeting.
TEST_F(SimulatedDisplayTest, DetectsIdentifiesAndGreets)
{
    attach();
    vqr.Initialize();
    vqr.GetConnectionLine();
    EXPECT_TRUE(vqr.DsrLineFound);
    EXPECT_TRUE(vqr.CtsLineFound);
    EXPECT_TRUE(vqr.Identified);
    EXPECT_EQ(vqr.FlowCtrl, cfcDtrDsr);
    EXPECT_EQ(vqr.DisplayInfo(0x43), "VQ-R730");
    EXPECT_FALSE(vqr.NoReply);

    vqr.TransString("VQ-R730 customization tool");
    vqr.CR();
    vqr.LF();
    vqr.TransString("Succeeded Communication Test");
    const std::string greeting = "VQ-R730 customization tool\r\nSucceeded Communication Test";
    ASSERT_TRUE(display->waitFor(
        [&](const sim::DisplayState& s) { return s.transcript.find(greeting) != std::string::npos; }, 5s));
    const auto s = display->state();
    EXPECT_EQ(s.count(Cmd::BusyProbe), 2);
    EXPECT_EQ(s.count(Cmd::Initialize), 3); // the reset and one per probe
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.deviceSelect, 2);
}

// The three set-up operations, checked in the display.
TEST_F(SimulatedDisplayTest, StoresMemorySwitchesRecordsAndDefaults)
{
    attach(sim::BusyLine::Cts);
    vqr.GetConnectionLine();
    ASSERT_TRUE(vqr.Identified);

    vqr.UserModeIn();
    vqr.WriteMSW(1, "10222222");
    vqr.WriteMSW(5, "01102222");
    vqr.UserModeOut();
    EXPECT_EQ(display->msw(1), 0x01);
    EXPECT_EQ(display->msw(5), 0x06);
    EXPECT_FALSE(display->userMode());

    vqr.FactoryModeIn();
    EXPECT_TRUE(vqr.SetKAVELNV("#1", "Maker Co."));
    EXPECT_TRUE(vqr.SetKAVELNV("#2", "VQ-R730"));
    EXPECT_TRUE(vqr.SetKAVELNV("#3", "SN-0001"));
    vqr.FactoryModeOut();
    EXPECT_FALSE(display->factoryMode());

    vqr.SelectCodePage(17);
    vqr.SelectInternatSet(3);
    vqr.Customize(false);
    vqr.InitLoadArea(true);
    vqr.Initialize();

    const auto s = display->state();
    EXPECT_EQ(s.makerRecords,
              (std::map<std::string, std::string>{{"#1", "Maker Co."}, {"#2", "VQ-R730"}, {"#3", "SN-0001"}}));
    EXPECT_EQ(s.storedCodeTable, 17);
    EXPECT_EQ(s.storedIntlSet, 3);
    EXPECT_TRUE(s.loadCustomized);
    EXPECT_EQ(s.codeTable, 17);
    EXPECT_EQ(s.rejected, 0);
    EXPECT_EQ(s.count(Cmd::UserModeEntry), 1);
    EXPECT_EQ(s.count(Cmd::FactoryModeEntry), 1);

    const auto keys = display::currentDisplayKeys();
    for (const auto& line : display->log()) {
        EXPECT_EQ(line.find(std::string(keys.userEntryWord.begin(), keys.userEntryWord.end())), std::string::npos);
        EXPECT_EQ(line.find(std::string(keys.userExitWord.begin(), keys.userExitWord.end())), std::string::npos);
    }
}

// The keys are one setting: the display refuses a controller whose keys differ
// and takes it once both agree.
TEST_F(SimulatedDisplayTest, ModesNeedTheKeysTheDisplayExpects)
{
    attach();
    auto other = display::defaultDisplayKeys();
    other.userEntryWord = {'A', 'B'};
    ASSERT_TRUE(display::setDisplayKeys(other));
    vqr.UserModeIn();
    EXPECT_TRUE(display->waitFor([](const sim::DisplayState& s) { return s.count(Cmd::UserModeEntry) == 1; }, 5s));
    EXPECT_FALSE(display->userMode());
    EXPECT_EQ(display->state().rejected, 1);

    display->setKeys(other);
    vqr.UserModeActive = false;
    vqr.UserModeIn();
    EXPECT_TRUE(display->waitFor([](const sim::DisplayState& s) { return s.userMode; }, 5s));
    display::setDisplayKeys(display::defaultDisplayKeys());
}

struct Scenario {
    const char* name;
    sim::BusyLine wiring;
    sim::Faults faults;
    std::string model;
    bool dsrFound, ctsFound, identified;
    std::string modelAnswer;
    bool noReply;
    sim::Pacing pacing = sim::Pacing::LineRate;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

class ScenarioTest : public SimulatedDisplayTest, public ::testing::WithParamInterface<Scenario> {};

// Detection and the two requests of the communication test, by wiring and fault.
TEST_P(ScenarioTest, DetectionAndAnswers)
{
    const Scenario& c = GetParam();
    attach(c.wiring, c.pacing);
    display->setFaults(c.faults);
    if (!c.model.empty())
        display->setModelName(c.model);
    vqr.GetConnectionLine();
    EXPECT_EQ(vqr.DsrLineFound, c.dsrFound);
    EXPECT_EQ(vqr.CtsLineFound, c.ctsFound);
    EXPECT_EQ(vqr.Identified, c.identified);
    EXPECT_EQ(vqr.DisplayInfo(0x43), c.modelAnswer);
    EXPECT_EQ(vqr.NoReply, c.noReply);

    // Whatever came before, the next answer is read whole.
    display->setFaults({});
    ASSERT_TRUE(display->waitAnswersSent(5s));
    if (c.wiring != sim::BusyLine::None) {
        EXPECT_EQ(vqr.DisplayInfo(0x31), "11");
        EXPECT_EQ(vqr.DisplayInfo(0x32), "40");
    }
}

sim::Faults fault(bool sim::Faults::*which)
{
    sim::Faults f;
    f.*which = true;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ScenarioTest,
    ::testing::Values(
        Scenario{"Dsr", sim::BusyLine::Dsr, {}, "", true, false, true, "VQ-R730", false},
        Scenario{"Cts", sim::BusyLine::Cts, {}, "", false, true, true, "VQ-R730", false},
        // No line: nothing found, and RTS/CTS flow control holds the request back.
        Scenario{"None", sim::BusyLine::None, {}, "", false, false, false, "", true},
        Scenario{"StuckBusyLine", sim::BusyLine::Cts, fault(&sim::Faults::stuckBusy), "", false, false, true,
                 "VQ-R730", false},
        Scenario{"Silent", sim::BusyLine::Both, fault(&sim::Faults::silent), "", true, true, false, "", true},
        Scenario{"Late", sim::BusyLine::Both, fault(&sim::Faults::late), "", true, true, false, "", true},
        Scenario{"AnotherModel", sim::BusyLine::Both, {}, "VQ-R999", true, true, true, "VQ-R999", false},
        Scenario{"Garbled", sim::BusyLine::Both, fault(&sim::Faults::garbled), "", true, true, true,
                 "??C\x1FVQ-R730", true},
        // Instant: the flood is there to put more than the 2048 entries of the
        // receive buffer into one notification. At the line's rate only about 100
        // bytes arrive within the request's 100 ms, and its 3000 bytes would keep
        // the line busy for 3 s into the next requests.
        Scenario{"Flood", sim::BusyLine::Both, fault(&sim::Faults::flood), "", true, true, false,
                 "VQ-R730" + std::string(69, 'F'), false, sim::Pacing::Instant}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
