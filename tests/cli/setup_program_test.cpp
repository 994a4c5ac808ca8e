// vqr-setup's run against the display simulator in process: the same packets
// and pauses as the window for the same choices, every exit status, the JSON
// object, the settings file, and a stop asked for half-way.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/setup_program.h"
#include "display/display_keys.h"
#include "operations/outcome.h"
#include "serial/port_discovery_linux.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"
#include "tests/operations/operation_timelines.h"
#include "tests/serial/fake_system.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

class SetupProgramTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
    }

    Ran run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        program.StopRequested = [this] { return stop.load(); };
        const int status = program.Run(args);
        return {status, out.str(), err.str()};
    }

    static sim::Faults Silent()
    {
        sim::Faults f;
        f.silent = true;
        return f;
    }

    testsupport::TempDir dir;
    std::atomic<bool> stop{false};
};

// ---- the same timeline as the window ----

class CommandLineTimeline : public SetupProgramTest, public ::testing::WithParamInterface<timeline::Case> {
protected:
    void expectTimeline(const std::vector<std::string>& args)
    {
        const timeline::Case& c = GetParam();
        sim::InProcessDisplay display(1, c.line);
        display.line()->setModemLines(c.line != sim::BusyLine::None);
        sim::Faults faults;
        faults.silent = c.silent;
        display.setFaults(faults);
        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        timeline::Timeline steps;
        {
            timeline::Recorder recorder(display.line(), [&] { return program.Controller().Comm.get(); });
            program.Run(args);
            steps = recorder.steps();
        }
        EXPECT_EQ(out.str(), operations::ShownText(c.box) + "\n");
        EXPECT_EQ(timeline::Render(steps), timeline::Render(c.expected()));
    }
};

TEST_P(CommandLineTimeline, FromArguments)
{
    expectTimeline(GetParam().cli);
}

TEST_P(CommandLineTimeline, FromTheSettingsFile)
{
    const timeline::Case& c = GetParam();
    dir.write("R7Custum.ini", c.ini);
    std::vector<std::string> args{c.cli.front(), "--settings", dir.file("R7Custum.ini")};
    if (c.cli.front() == "maker-area")
        args.insert(args.end(), {"--serial", "SN1"});
    expectTimeline(args);
}

INSTANTIATE_TEST_SUITE_P(Operations, CommandLineTimeline, ::testing::ValuesIn(timeline::Cases),
                         [](const ::testing::TestParamInfo<timeline::Case>& info) {
                             return std::string(info.param.name);
                         });

// ---- apply ----

const timeline::Case& TimelineCase(const std::string& name)
{
    for (const timeline::Case& c : timeline::Cases)
        if (c.name == name)
            return c;
    throw std::invalid_argument(name);
}

// apply runs each set-up as its own command does: the table's timelines one
// after the other, in the window's page order whatever the options' order, and
// each outcome in turn.
TEST_F(SetupProgramTest, ApplyRunsEachSetUpAsItsOwnCommandInPageOrder)
{
    const std::vector<const timeline::Case*> setUps = {&TimelineCase("CommandDefaultChanged"),
                                                       &TimelineCase("MemorySwitches"),
                                                       &TimelineCase("DisplayInformation")};
    std::vector<std::string> args{"apply"};
    timeline::Timeline expected;
    std::string shown;
    for (auto it = setUps.rbegin(); it != setUps.rend(); ++it)
        args.insert(args.end(), (*it)->cli.begin() + 1, (*it)->cli.end());
    for (const timeline::Case* c : setUps) {
        expected = expected + c->expected();
        shown += operations::ShownText(c->box) + "\n";
    }
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    std::ostringstream out, err;
    cli::SetupProgram program(out, err);
    timeline::Timeline steps;
    {
        timeline::Recorder recorder(display.line(), [&] { return program.Controller().Comm.get(); });
        EXPECT_EQ(program.Run(args), 0) << err.str();
        steps = recorder.steps();
    }
    EXPECT_EQ(out.str(), shown);
    EXPECT_EQ(timeline::Render(steps), timeline::Render(expected));
    EXPECT_EQ(display.line()->openCount(), 3);
}

// The first set-up that fails ends the run with its status; the rest are not run.
TEST_F(SetupProgramTest, ApplyStopsAtTheFirstFailure)
{
    sim::InProcessDisplay display(1, sim::BusyLine::None);
    display.line()->setModemLines(false);
    display.setFaults(Silent());
    Ran ran = run({"apply", "--msw", "--defaults"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "Couldn't find VQ-R.\nPlease check the communication parameter of VQ-R\n");
    EXPECT_EQ(display.line()->openCount(), 1);

    ran = run({"apply", "--msw", "--defaults", "--json"});
    EXPECT_EQ(ran.status, 1);
    const nlohmann::json j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["command"], "apply");
    EXPECT_EQ(j["changed"], false);
    EXPECT_EQ(j["exit_status"], 1);
    ASSERT_EQ(j["operations"].size(), 2u);
    EXPECT_EQ(j["operations"][0]["name"], "defaults");
    EXPECT_EQ(j["operations"][0]["status"], "failed");
    EXPECT_EQ(j["operations"][0]["outcome"]["result"], "not-found");
    EXPECT_EQ(j["operations"][1]["name"], "msw");
    EXPECT_EQ(j["operations"][1]["status"], "not run");
    EXPECT_FALSE(j["operations"][1].contains("outcome"));
}

// ---- exit status ----

struct StatusCase {
    const char* name;
    sim::BusyLine line;
    bool modemLines;
    const char* model;
    bool silent;
    std::vector<std::string> args;
    int status;
    std::string out;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExitStatus : public SetupProgramTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, FollowsTheOutcome)
{
    const StatusCase& c = GetParam();
    const bool missing = std::find(c.args.begin(), c.args.end(), "MISSING") != c.args.end();
    // A path given to --port stands for COM1, in place of the display.
    sim::InProcessDisplay display(missing ? 2 : 1, c.line);
    display.line()->setModemLines(c.modemLines);
    display.setModelName(c.model);
    if (c.silent)
        display.setFaults(Silent());
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a == "MISSING")
            a = dir.file("no-such-device");
    const Ran ran = run(args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitStatus,
    ::testing::Values(
        StatusCase{"Identified", sim::BusyLine::Both, true, "VQ-R730", false, {"test"}, 0,
                   "Succeeded in the communication with VQ-R730.\n"},
        StatusCase{"OtherModel", sim::BusyLine::Both, true, "VQ-R731", false, {"test"}, 1,
                   "Can't communicate with VQ-R.\nPlease check the connection and communication parameter of VQ-R.\n"},
        StatusCase{"NothingOnTheLine", sim::BusyLine::None, false, "VQ-R730", true, {"test"}, 1,
                   "Can't communicate with VQ-R.\nPlease check the connection and communication parameter of VQ-R.\n"},
        StatusCase{"LineWithoutIdentity", sim::BusyLine::Cts, true, "VQ-R730", true, {"test"}, 4,
                   "Succeeded in the communication with VQ-R.\nBut, can't get information of VQ-R.\n"},
        StatusCase{"SetUpWithoutDisplay", sim::BusyLine::None, false, "VQ-R730", true, {"defaults"}, 1,
                   "Couldn't find VQ-R.\nPlease check the communication parameter of VQ-R\n"},
        StatusCase{"TestCannotOpen", sim::BusyLine::Both, true, "VQ-R730", false, {"test", "--port", "MISSING"}, 2,
                   "Couldn't open COM Port #1\nPlease check connected COM Port No. with VQ-R.\n"},
        StatusCase{"SetUpCannotOpen", sim::BusyLine::Both, true, "VQ-R730", false,
                   {"msw", "--port", "MISSING"}, 2, "Couldn't execute the functions.\n"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(SetupProgramTest, CommandsThatNeverReachTheLineAreAWriteFailure)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    // The adapter is pulled right after the first setting command reached the display.
    std::thread pull([&] {
        if (display.waitFor([](const sim::DisplayState& s) { return s.count(sim::Cmd::FactoryDefault) > 0; }, 20s))
            display.line()->hangUp();
    });
    const Ran ran = run({"defaults"});
    pull.join();
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.out, "Couldn't execute the functions.\n");
    EXPECT_EQ(display.state().transcript.find("Finished"), std::string::npos);
}

// Refused before anything is opened: the line sees no open and no byte.
TEST_F(SetupProgramTest, BadArgumentsSendNothing)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    dir.write("long-maker.ini", "[FactoryMode]\nMakerName=" + std::string(92, 'K') + "\n");
    dir.write("escape-model.ini", "[FactoryMode]\nModelName=VQ\x1B@\n");
    const std::vector<std::vector<std::string>> cases = {
        {"mws"},
        {"test", "--verbose"},
        {"defaults", "--code-table", "12"},
        {"maker-area", "--serial", std::string(92, '1')},
        {"maker-area", "--serial", "SN\xE2\x82\xAC"}, // the euro sign has no single byte
        {"test", "--port", "COM10"},
        {"test", "--port", "ttyUSB0"},
        {"test", "--settings", dir.file("absent.ini")},
        {"test", "--log", dir.file("no-such-dir/log.csv")},
        // From the settings file, found only once the file is read.
        {"maker-area", "--serial", "SN1", "--settings", dir.file("long-maker.ini")},
        {"maker-area", "--serial", "SN1", "--settings", dir.file("escape-model.ini")},
        {"maker-area", "--serial", ""},
        {"maker-area", "--serial", "SN\x1B@"},
        // The window's prompt is no serial number, with or without more after it.
        {"maker-area", "--serial", "Input Serial Number"},
        {"apply", "--maker-area", "--serial", "input serial numberA1234"},
        {"test", "--settings", dir.path()}, // a folder
    };
    for (const auto& args : cases) {
        const Ran ran = run(args);
        EXPECT_EQ(ran.status, 64) << ::testing::PrintToString(args);
        EXPECT_FALSE(ran.err.empty()) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(display.line()->openCount(), 0);
    EXPECT_EQ(display.state().bytesIn, 0u);
}

// ---- --json ----

TEST_F(SetupProgramTest, JsonCarriesTheOutcomeAndWhatWasFound)
{
    auto display = std::make_unique<sim::InProcessDisplay>(1, sim::BusyLine::Both);
    Ran ran = run({"test", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    nlohmann::json j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["command"], "test");
    EXPECT_EQ(j["outcome"]["kind"], "information");
    EXPECT_EQ(j["outcome"]["result"], "succeeded");
    EXPECT_EQ(j["outcome"]["text"], "Succeeded in the communication with VQ-R730.");
    EXPECT_EQ(j["port"], "COM1");
    EXPECT_TRUE(j["device"].is_string());
    EXPECT_EQ(j["dsr"], true);
    EXPECT_EQ(j["cts"], true);
    EXPECT_EQ(j["identified"], true);
    EXPECT_EQ(j["packets_failed"], 0);
    EXPECT_GE(j["elapsed_ms"].get<int>(), 1000); // the detection's fixed pauses alone take longer
    EXPECT_EQ(j["exit_status"], 0);

    display->setBusyLine(sim::BusyLine::Cts);
    display->setFaults(Silent());
    ran = run({"test", "--json"});
    ASSERT_EQ(ran.status, 4);
    j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["outcome"]["text"], "Succeeded in the communication with VQ-R.\rBut, can't get information of VQ-R.");
    EXPECT_EQ(j["outcome"]["result"], "not-identified");
    EXPECT_EQ(j["dsr"], false);
    EXPECT_EQ(j["cts"], true);
    EXPECT_EQ(j["identified"], false);

    display.reset();
    ran = run({"msw", "--json", "--port", dir.file("absent")});
    ASSERT_EQ(ran.status, 2);
    j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["outcome"]["kind"], "error");
    EXPECT_EQ(j["outcome"]["result"], "open-failed");
    EXPECT_EQ(j["device"], dir.file("absent"));
    // Why it failed, as the window's box has it behind Show Details, also on standard error.
    const std::string details = j["outcome"]["details"];
    EXPECT_NE(details.find("no such device: " + dir.file("absent")), std::string::npos) << details;
    EXPECT_NE(ran.err.find(details), std::string::npos) << ran.err;
}

// ---- the settings file ----

TEST_F(SetupProgramTest, TheSettingsFileGivesPortsKeysAndDefaultsAndIsNeverWritten)
{
    // Keys of the settings file's own, which the display has been given too.
    display::DisplayKeys keys = display::defaultDisplayKeys();
    keys.userEntryWord = {'X', 'Y'};
    keys.userExitWord = {'Q', 'R', 'S'};
    sim::InProcessDisplay display(2, sim::BusyLine::Cts);
    display.setKeys(keys);
    const std::string ini = "; a technician's file\r\n[LastSetting]\r\nPortNo=1\r\nPOStatus=1\r\n"
                            "[DisplayKeys]\r\nUserEntry=XY\r\nUserExit=QRS\r\n[Ports]\r\nCOM3=" +
                            dir.file("no-such-device") + "\r\n";
    dir.write("R7Custum.ini", ini);
    Ran ran = run({"msw", "--settings", dir.file("R7Custum.ini")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(display.msw(1) & 0x01, 0x01);
    EXPECT_FALSE(display.userMode());
    // COM3 stands for what [Ports] names.
    ran = run({"test", "--settings", dir.file("R7Custum.ini"), "--port", "COM3"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "Couldn't open COM Port #3\nPlease check connected COM Port No. with VQ-R.\n");
    EXPECT_EQ(dir.read("R7Custum.ini"), ini);

    // Without the file, the built-in keys and devices again.
    ran = run({"ports", "--json"});
    ASSERT_EQ(ran.status, 0);
    const nlohmann::json j = nlohmann::json::parse(ran.out);
    ASSERT_EQ(j["ports"].size(), 9u);
    EXPECT_EQ(j["ports"][2]["device"], "/dev/ttyS2");
    EXPECT_EQ(display::currentDisplayKeys(), display::defaultDisplayKeys());
}

// Read from a machine's sysfs and /dev, laid out in a temporary directory;
// nothing is opened.
TEST_F(SetupProgramTest, PortsNamesWhatEachComStandsFor)
{
    serialtest::FakeSystem machine;
    machine.addUart("ttyS0", "serial8250", "serial8250", "4");
    machine.addUart("ttyS1", "serial8250", "serial8250", "0");
    machine.addUsbSerial("ttyUSB0", {"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"}, "ftdi_sio",
                         "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    serial::SetSystemRoots(machine.roots());
    dir.write("R7Custum.ini", "[Ports]\nCOM1=" + machine.dev("ttyS0") + "\nCOM2=" + machine.dev("ttyS1") +
                                  "\nCOM3=" + machine.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0") +
                                  "\nCOM4=" + machine.dev("ttyUSB7") + "\n");
    Ran ran = run({"ports", "--settings", dir.file("R7Custum.ini")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(ran.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_GE(got.size(), 11u) << ran.out;
    EXPECT_NE(got[0].find("16550A"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("no serial hardware"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("FTDI FT232R USB UART, serial A1B2C3"), std::string::npos) << got[2];
    EXPECT_NE(got[3].find("no such device"), std::string::npos) << got[3];
    EXPECT_EQ(got[9], "serial devices present:");
    const std::string all = ran.out;
    EXPECT_NE(all.find("COMn=" + machine.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0")), std::string::npos)
        << all;

    ran = run({"ports", "--json", "--settings", dir.file("R7Custum.ini")});
    ASSERT_EQ(ran.status, 0);
    const nlohmann::json j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["ports"][1]["presence"], "no-hardware");
    EXPECT_EQ(j["ports"][2]["presence"], "present");
    EXPECT_EQ(j["ports"][3]["presence"], "missing");
    ASSERT_EQ(j["present"].size(), 2u); // ttyS1 has nothing behind it
    EXPECT_EQ(j["present"][1]["driver"], "ftdi_sio");
    serial::SetSystemRoots({});
}

// ---- what is printed, sent and logged agrees ----

// The last --port counts for the open, the steps and --json alike; the first
// step names the device it opens.
TEST_F(SetupProgramTest, TheLastPortIsTheOneOpenedPrintedAndReported)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    const Ran ran = run({"test", "--port", dir.file("absent"), "--port", "COM1", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["port"], "COM1");
    EXPECT_EQ(j["device"], serial::PortTable::devicePath(1));
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), "Opening COM 1 (" + serial::PortTable::devicePath(1) + ")...");
    EXPECT_EQ(display.line()->openCount(), 1);
}

TEST_F(SetupProgramTest, QuietDropsTheStepsButNotTheErrors)
{
    {
        sim::InProcessDisplay display(1, sim::BusyLine::Both);
        const Ran ran = run({"msw", "--quiet"});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "FInished the Memory Switch setting\n");
        EXPECT_EQ(ran.err, "");
    }
    const Ran ran = run({"msw", "-q", "--port", dir.file("absent")});
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find("no such device"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("Opening COM"), std::string::npos) << ran.err;
}

// As Windows editors save it: the first section counts as any other.
TEST_F(SetupProgramTest, ASettingsFileWithAByteOrderMarkKeepsItsFirstSection)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    dir.write("R7Custum.ini", "\xEF\xBB\xBF[LastSetting]\r\nPOStatus=1\r\nTransBuf=1\r\n");
    const Ran ran = run({"msw", "--settings", dir.file("R7Custum.ini")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(display.msw(1) & 0x03, 0x03);
}

// UTF-8 with or without its mark (Notepad's own), as the window reads it: a
// name goes to the display in its single bytes; one with a character that
// has none is refused before anything is opened, naming the key.
TEST_F(SetupProgramTest, ASettingsFileInUtf8SendsTheNamesSingleBytes)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark.empty() ? "without a mark" : "with its mark");
        display.reset();
        dir.write("R7Custum.ini", mark + "[FactoryMode]\r\nMakerName=M\xC3\xBCller & S\xC3\xB6hne\r\n");
        const Ran ran = run({"maker-area", "--serial", "SN1", "--settings", dir.file("R7Custum.ini")});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(display.state().makerRecords.at("#1"), "M\xFCller & S\xF6hne");
    }
    const int opened = display.line()->openCount();
    dir.write("R7Custum.ini", "[FactoryMode]\r\nMakerName=\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n");
    const Ran ran = run({"maker-area", "--serial", "SN1", "--settings", dir.file("R7Custum.ini")});
    EXPECT_EQ(ran.status, 64);
    EXPECT_NE(ran.err.find("MakerName in [FactoryMode] has the character U+0141, which has no single byte"),
              std::string::npos)
        << ran.err;
    EXPECT_EQ(display.line()->openCount(), opened);
    // A name given over it needs none of the file's.
    const Ran given = run({"maker-area", "--serial", "SN1", "--maker", "Lodz", "--settings", dir.file("R7Custum.ini")});
    EXPECT_EQ(given.status, 0) << given.err;
}

// UTF-16 with its mark, either byte order, as PowerShell and Notepad save it.
// Bytes that are no text are refused before anything is opened, and left as
// they were.
TEST_F(SetupProgramTest, ASettingsFileInUtf16IsReadAndOneThatIsNoTextIsRefused)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    const std::string text = "[LastSetting]\r\nPOStatus=1\r\nTransBuf=1\r\n";
    auto utf16 = [&](bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : text)
            out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        dir.write("R7Custum.ini", utf16(bigEndian));
        const Ran ran = run({"msw", "--settings", dir.file("R7Custum.ini")});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(display.msw(1) & 0x03, 0x03);
        display.reset();
    }
    const int opened = display.line()->openCount();
    for (const std::string& bytes : {utf16(false) + "x", utf16(false).substr(2), std::string("[S]\0\n", 5)}) {
        dir.write("R7Custum.ini", bytes);
        const Ran ran = run({"msw", "--settings", dir.file("R7Custum.ini")});
        EXPECT_EQ(ran.status, 64);
        EXPECT_NE(ran.err.find("vqr-setup: --settings " + dir.file("R7Custum.ini") +
                               " cannot be read as a settings file: "),
                  std::string::npos)
            << ran.err;
        EXPECT_EQ(dir.read("R7Custum.ini"), bytes);
    }
    EXPECT_EQ(display.line()->openCount(), opened);

    const Ran missing = run({"test", "--settings", dir.file("absent.ini")});
    EXPECT_EQ(missing.status, 64);
    EXPECT_NE(missing.err.find("vqr-setup: --settings " + dir.file("absent.ini") + " does not exist\n"),
              std::string::npos)
        << missing.err;
}

// An index outside its list, as a list with no selection writes it: a warning
// that names the key and the file, and the run goes on with the default (COM 1
// at 9600 bit/s).
TEST_F(SetupProgramTest, AnIndexOutsideItsListIsAWarningAndTheDefault)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    dir.write("R7Custum.ini", "[LastSetting]\nBaudRate=-1\nPortNo=99\n");
    const Ran ran = run({"test", "--settings", dir.file("R7Custum.ini")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("vqr-setup: warning: " + dir.file("R7Custum.ini") +
                           ": BaudRate=-1 in [LastSetting] is outside the list of bit rates (0 to 6), so it is "
                           "taken as missing: the default, 4\n"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("warning: " + dir.file("R7Custum.ini") + ": PortNo=99 in [LastSetting]"), std::string::npos)
        << ran.err;
    EXPECT_EQ(display.line()->portSettings().baudRate, 9600u);
}

// The line is lost while the display is in user setting mode: its exit cannot
// have reached it, and the outcome says so, as a stop's does.
TEST_F(SetupProgramTest, ALineLostInASettingModeSaysTheModeMayBeEntered)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    std::thread pull([&] {
        if (display.waitFor([](const sim::DisplayState& s) { return s.userMode; }, 30s))
            display.line()->hangUp();
    });
    const Ran ran = run({"msw", "--json"});
    pull.join();
    EXPECT_EQ(ran.status, 3);
    const nlohmann::json j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["outcome"]["text"],
              "Couldn't execute the functions.\rVQ-R may still be in a setting mode: switch VQ-R off and on again.");
    EXPECT_EQ(j["outcome"]["result"], "failed");
    EXPECT_NE(ran.err.find("may not have reached the display"), std::string::npos) << ran.err;
    EXPECT_TRUE(display.userMode());
}

// A stop by SIGTERM or a hang-up: 128 + the signal, in the status and --json alike.
TEST_F(SetupProgramTest, AStopsStatusNamesItsSignalEverywhere)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    const std::string log = dir.file("log.csv");
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        int asked = 0;
        program.StopRequested = [&] { return ++asked >= 4; };
        program.StopSignal = [sig] { return sig; };
        EXPECT_EQ(program.Run({"msw", "--json", "--log", log}), 128 + sig);
        const nlohmann::json j = nlohmann::json::parse(out.str());
        EXPECT_EQ(j["exit_status"], 128 + sig);
        EXPECT_EQ(j["outcome"]["result"], "interrupted");
        EXPECT_EQ(j["log"], "written");
    }
    EXPECT_NE(dir.read("log.csv").find("interrupted"), std::string::npos);
    EXPECT_FALSE(display.userMode());
}

// maker-area's log line has the three records as they were written.
TEST_F(SetupProgramTest, TheLogHasTheMakerAreaAsWritten)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    const Ran ran = run({"maker-area", "--maker", "Big Maker", "--model", "VQ-R730", "--serial", "SN-7",
                         "--log", dir.file("log.csv")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(dir.read("log.csv").find(",\"maker=\"\"Big Maker\"\" model=VQ-R730 serial=SN-7\","), std::string::npos)
        << dir.read("log.csv");
}

// A log line that cannot be written: its own status, the outcome still shown,
// and --json says the log failed.
TEST_F(SetupProgramTest, ALogLineThatCannotBeWrittenExits74)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old;
    none.rlim_cur = 0; // every write to a file fails (EFBIG)
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const Ran json = run({"test", "--json", "--log", dir.file("log.csv")});
    const Ran text = run({"test", "--log", dir.file("log.csv")});
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(json.status, 74);
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["log"], "failed");
    EXPECT_EQ(j["exit_status"], 74);
    EXPECT_EQ(j["outcome"]["result"], "succeeded");
    EXPECT_NE(json.err.find("the log line could not be written"), std::string::npos) << json.err;
    EXPECT_EQ(text.status, 74);
    EXPECT_EQ(text.out, "Succeeded in the communication with VQ-R730.\n");
}

// A device path's own bytes, no UTF-8: --json and the log are UTF-8 all the same.
TEST_F(SetupProgramTest, JsonAndTheLogStayUtf8WhateverThePathsBytes)
{
    const std::string device = dir.file("tty\xFF\xC3(");
    const Ran ran = run({"test", "--json", "--port", device, "--log", dir.file("log.csv")});
    ASSERT_EQ(ran.status, 2) << ran.err;
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(ran.out)) << ran.out;
    EXPECT_EQ(j["device"], dir.file("tty\xEF\xBF\xBD\xEF\xBF\xBD("));
    const std::string log = dir.read("log.csv");
    EXPECT_NO_THROW(static_cast<void>(nlohmann::json(log).dump())) << "the log is no UTF-8";
    EXPECT_NE(log.find(dir.file("tty\xEF\xBF\xBD\xEF\xBF\xBD(")), std::string::npos) << log;
}

TEST_F(SetupProgramTest, ListsAndVersionSendNothing)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    Ran ran = run({"defaults", "--code-table", "list"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_NE(ran.out.find(" 9  PC858\n"), std::string::npos) << ran.out;
    ran = run({"defaults", "--international", "list"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_NE(ran.out.find(" 2  Germany\n"), std::string::npos) << ran.out;
    ran = run({"--version"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.rfind("vqr-setup ", 0), 0u);
    EXPECT_EQ(display.line()->openCount(), 0);
}

// ---- a stop asked for half-way ----

struct StopCase {
    std::vector<std::string> args;
    int stopAt; // the operation is stopped at this boundary between two commands (1 first)
    bool modeEntered;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.args[0] << " stopped at boundary " << c.stopAt;
}

class StopHalfWay : public SetupProgramTest, public ::testing::WithParamInterface<StopCase> {};

// Wherever it stops, the display is left in no setting mode, nothing is
// reported as finished, and the exit status is 130.
TEST_P(StopHalfWay, NeverLeavesTheDisplayInASettingMode)
{
    const StopCase& c = GetParam();
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    std::ostringstream out, err;
    cli::SetupProgram program(out, err);
    int asked = 0;
    program.StopRequested = [&] { return ++asked >= c.stopAt; };
    EXPECT_EQ(program.Run(c.args), 130);
    EXPECT_EQ(out.str(), "Interrupted.\n");
    EXPECT_TRUE(display.waitAnswersSent(5s));
    const sim::DisplayState s = display.state();
    EXPECT_FALSE(s.userMode || s.factoryMode);
    EXPECT_EQ(s.count(sim::Cmd::UserModeEntry) + s.count(sim::Cmd::FactoryModeEntry), c.modeEntered ? 1 : 0);
    EXPECT_EQ(s.count(sim::Cmd::UserModeExit) + s.count(sim::Cmd::FactoryModeExit), c.modeEntered ? 1 : 0);
    EXPECT_EQ(s.transcript.find("Finished"), std::string::npos);
    EXPECT_EQ(display.line()->openCount(), c.stopAt == 1 ? 0 : 1);
}

// Boundaries: before the open, after it, after the detection, then after each
// command up to the last one that stores something.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, StopHalfWay,
    ::testing::Values(StopCase{{"msw"}, 1, false}, StopCase{{"msw"}, 2, false}, StopCase{{"msw"}, 3, false},
                      StopCase{{"msw"}, 4, true}, StopCase{{"msw"}, 5, true}, StopCase{{"msw"}, 6, true},
                      StopCase{{"maker-area", "--serial", "SN1"}, 3, false},
                      StopCase{{"maker-area", "--serial", "SN1"}, 4, true},
                      StopCase{{"maker-area", "--serial", "SN1"}, 6, true},
                      StopCase{{"maker-area", "--serial", "SN1"}, 7, true}, StopCase{{"defaults"}, 5, false},
                      StopCase{{"test"}, 4, false}));

// A stop asked for once the last command has reached the display stops
// nothing: everything was stored, and the outcome and status say so.
TEST_F(SetupProgramTest, AStopAfterTheLastCommandReportsTheSetUp)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    std::ostringstream out, err;
    cli::SetupProgram program(out, err);
    program.StopRequested = [&] { return display.state().count(sim::Cmd::UserModeExit) > 0; };
    EXPECT_EQ(program.Run({"msw", "--json"}), 0);
    const auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["exit_status"], 0);
    EXPECT_EQ(json["outcome"]["result"], "succeeded");
    EXPECT_EQ(display.state().count(sim::Cmd::UserModeExit), 1);
}

// When the line no longer takes the mode's exit, the outcome says the display
// may still be in the mode: never an ordinary failure.
TEST_F(SetupProgramTest, AStopOnADeadLineSaysTheModeMayBeEntered)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    std::thread asker([&] {
        if (display.waitFor([](const sim::DisplayState& s) { return s.userMode; }, 30s)) {
            display.line()->hangUp();
            stop = true;
        }
    });
    const Ran ran = run({"msw"});
    asker.join();
    EXPECT_EQ(ran.status, 130);
    EXPECT_EQ(ran.out, "Interrupted.\nVQ-R may still be in a setting mode: switch VQ-R off and on again.\n");
    EXPECT_NE(ran.err.find("may not have reached the display"), std::string::npos);
    EXPECT_TRUE(display.userMode());
}

} // namespace
