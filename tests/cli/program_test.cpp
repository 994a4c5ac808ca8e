// The vqr-setup program itself: against vqr-sim on a pseudo-terminal, its
// production log with several programs at once and with a run killed
// half-way, Ctrl-C during a set-up, and no Qt among its libraries.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;

// vqr-sim on its pseudo-terminal; its first line names the device.
class Simulator {
public:
    Simulator() : program_(VQR_SIM_PROGRAM, {})
    {
        const std::string banner = program_.line(0);
        device_ = banner.substr(banner.rfind(' ') + 1);
    }
    const std::string& device() const { return device_; }
    bool saw(const std::string& text, std::chrono::milliseconds timeout = 30s)
    {
        return program_.waitForOutput([&](const std::string& l) { return l.find(text) != std::string::npos; },
                                      timeout);
    }

private:
    ChildProgram program_;
    std::string device_;
};

std::vector<std::string> WithPort(std::vector<std::string> args, const std::string& device)
{
    args.insert(args.begin() + 1, {"--port", device});
    return args;
}

// One CSV line's fields (quoted fields may hold commas and doubled quotes).
std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The log's lines; false when any line is not whole (each ends in CR LF). A
// UTF-8 byte-order mark at the start, as Windows' log has, is no part of them.
bool LogLines(const std::string& text, std::vector<std::vector<std::string>>& lines)
{
    lines.clear();
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            return false;
        lines.push_back(CsvFields(text.substr(at, end - at)));
        at = end + 2;
    }
    return true;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string simSaw; // a line of vqr-sim's log
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgainstTheSimulator : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AgainstTheSimulator, EachCommandSucceeds)
{
    const CommandCase& c = GetParam();
    Simulator sim;
    ASSERT_FALSE(sim.device().empty());
    ChildProgram setup(VQR_SETUP_PROGRAM, WithPort(c.args, sim.device()));
    EXPECT_EQ(setup.wait(), 0);
    EXPECT_EQ(setup.outputLines(), std::vector<std::string>{c.out});
    EXPECT_TRUE(sim.saw(c.simSaw, 5s)) << c.simSaw;
    EXPECT_FALSE(setup.errorLines().empty()); // the steps
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AgainstTheSimulator,
    ::testing::Values(
        CommandCase{"Test", {"test"}, "Succeeded in the communication with VQ-R730.", "Succeeded Communication Test"},
        CommandCase{"Defaults", {"defaults", "--code-table", "PC858", "--international", "Japan"},
                    "Finished the Command Default setting.", "code table 19"},
        CommandCase{"MemorySwitches", {"msw", "--power-on-status", "on"}, "FInished the Memory Switch setting",
                    "user setting mode left"},
        CommandCase{"MakerArea", {"maker-area", "--serial", "SN-0042"}, "Saves to VQ-R the Serial Number",
                    "factory mode left"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The result field of a log's last line.
std::string LastLogResult(const testsupport::TempDir& dir, const std::string& name)
{
    std::vector<std::vector<std::string>> lines;
    if (!LogLines(dir.read(name), lines) || lines.size() < 2 || lines.back().size() != 9)
        return "(no log line)";
    return lines.back()[7];
}

// Ctrl-C, a hang-up (a dropped ssh session) and SIGTERM each stop the set-up
// after the current command and leave user setting mode; the status is 128 +
// the signal, and --json and the log say the same.
struct StopSignalCase {
    const char* name;
    int sig;
};

void PrintTo(const StopSignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopBySignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(StopBySignal, DuringMemorySwitchesLeavesUserMode)
{
    const int sig = GetParam().sig;
    Simulator sim;
    testsupport::TempDir dir;
    ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--port", sim.device(), "--json", "--log", dir.file("log.csv")});
    ASSERT_TRUE(sim.saw("user setting mode entered"));
    setup.signal(sig);
    // Said at once, before the run has ended.
    ASSERT_TRUE(setup.waitForError([](const std::string& l) { return Has(l, "stopping after the current command"); }));
    EXPECT_EQ(setup.wait(), 128 + sig);
    EXPECT_TRUE(sim.saw("user setting mode left", 10s));
    const auto out = setup.outputLines();
    ASSERT_EQ(out.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(out[0]);
    EXPECT_EQ(j["exit_status"], 128 + sig);
    EXPECT_EQ(j["outcome"]["result"], "interrupted");
    EXPECT_EQ(j["outcome"]["text"], "Interrupted.");
    EXPECT_EQ(LastLogResult(dir, "log.csv"), "interrupted");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal,
                         ::testing::Values(StopSignalCase{"CtrlC", SIGINT}, StopSignalCase{"HangUp", SIGHUP},
                                           StopSignalCase{"Terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<StopSignalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Program, TheFirstCtrlCSaysWhatASecondOneDoes)
{
    Simulator sim;
    ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--port", sim.device()});
    ASSERT_TRUE(sim.saw("user setting mode entered"));
    setup.signal(SIGINT);
    std::string notice;
    ASSERT_TRUE(setup.waitForError([&](const std::string& l) {
        notice = l;
        return Has(l, "Ctrl-C again");
    }));
    EXPECT_TRUE(Has(notice, "stopping after the current command")) << notice;
    EXPECT_TRUE(Has(notice, "seconds")) << notice;
    EXPECT_TRUE(Has(notice, "may leave the display in a setting mode")) << notice;
    EXPECT_EQ(setup.wait(), 130);
    EXPECT_EQ(setup.outputLines(), std::vector<std::string>{"Interrupted."});
    EXPECT_TRUE(sim.saw("user setting mode left", 10s));
}

// A stop that comes once the last command has been sent: everything was
// stored, and the status, --json and the log all say so.
TEST(Program, CtrlCAfterTheLastCommandReportsTheSetUp)
{
    Simulator sim;
    testsupport::TempDir dir;
    ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--port", sim.device(), "--json", "--log", dir.file("log.csv")});
    // The mode's exit is followed by its own pause of two seconds: the signal comes in it.
    ASSERT_TRUE(sim.saw("user setting mode left"));
    setup.signal(SIGINT);
    EXPECT_EQ(setup.wait(), 0);
    const auto out = setup.outputLines();
    ASSERT_EQ(out.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(out[0]);
    EXPECT_EQ(j["exit_status"], 0);
    EXPECT_EQ(j["outcome"]["result"], "succeeded");
    EXPECT_EQ(LastLogResult(dir, "log.csv"), "succeeded");
}

// `vqr-setup msw 2>&1 | head -n 2`: the reader goes away after two lines; the
// set-up runs to its end all the same, and its outcome reaches the log.
TEST(Program, AClosedOutputOnlyLosesText)
{
    Simulator sim;
    testsupport::TempDir dir;
    // As a shell started from a terminal has it, whatever this test's runner does.
    const auto oldHandler = ::signal(SIGPIPE, SIG_DFL);
    ChildProgram shell("/bin/bash", {"-c", std::string(VQR_SETUP_PROGRAM) + " msw --port '" + sim.device() +
                                               "' --log '" + dir.file("log.csv") +
                                               "' 2>&1 | head -n 2; exit ${PIPESTATUS[0]}"});
    ::signal(SIGPIPE, oldHandler);
    EXPECT_EQ(shell.wait(), 0);
    EXPECT_EQ(shell.outputLines().size(), 2u);
    EXPECT_TRUE(sim.saw("user setting mode left", 10s));
    EXPECT_EQ(LastLogResult(dir, "log.csv"), "succeeded");
}

// A FIFO (or any file that is not regular) is refused at once, never waited on.
TEST(Program, SettingsAndLogTakeRegularFilesOnly)
{
    testsupport::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--settings", "--log"}) {
        ChildProgram setup(VQR_SETUP_PROGRAM, {"test", "--port", dir.file("absent"), option, fifo});
        ASSERT_TRUE(setup.waitForError([&](const std::string& l) { return Has(l, option); }, 10s)) << option;
        EXPECT_EQ(setup.wait(), 64) << option;
        EXPECT_TRUE(setup.outputLines().empty());
    }
}

TEST(Program, Version)
{
    ChildProgram version(VQR_SETUP_PROGRAM, {"--version"});
    EXPECT_EQ(version.wait(), 0);
    ASSERT_EQ(version.outputLines().size(), 1u);
    EXPECT_EQ(version.outputLines()[0].rfind("vqr-setup ", 0), 0u);
}

TEST(Program, TheLogKeepsWholeLines)
{
    testsupport::TempDir dir;
    const std::string log = dir.file("production.csv");
    const std::string missing = dir.file("no-such-port");
    // Several runs, one after the other: the header once, then a line each.
    for (const char* serial : {"SN1", "SN,2", "SN\"3\""}) {
        ChildProgram setup(VQR_SETUP_PROGRAM, {"maker-area", "--port", missing, "--serial", serial, "--log", log});
        EXPECT_EQ(setup.wait(), 2);
    }
    std::vector<std::vector<std::string>> lines;
    EXPECT_TRUE(dir.read("production.csv").starts_with("time,")); // no byte-order mark on Linux
    ASSERT_TRUE(LogLines(dir.read("production.csv"), lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"time", "host", "port", "device", "command", "values", "kind",
                                                  "result", "text"}));
    EXPECT_EQ(lines[2][5], "maker=KAVEL model=VQ-R730 serial=SN,2");
    EXPECT_EQ(lines[3][5], "maker=KAVEL model=VQ-R730 serial=SN\"3\"");
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 9u);
        EXPECT_EQ(lines[i][0].size(), 25u) << lines[i][0]; // 2026-12-17T05:14:03+01:00
        EXPECT_EQ(lines[i][2], "COM1");
        EXPECT_EQ(lines[i][3], missing);
        EXPECT_EQ(lines[i][4], "maker-area");
        EXPECT_EQ(lines[i][6], "error");
        EXPECT_EQ(lines[i][7], "open-failed");
        EXPECT_EQ(lines[i][8], "Couldn't execute the functions.");
    }

    // Programs started together on a new file: one header, every line whole.
    const std::string shared = dir.file("shared.csv");
    {
        std::vector<std::unique_ptr<ChildProgram>> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(std::make_unique<ChildProgram>(
                VQR_SETUP_PROGRAM, std::vector<std::string>{"test", "--port", missing, "--log", shared}));
        for (auto& r : runs)
            EXPECT_EQ(r->wait(), 2);
    }
    ASSERT_TRUE(LogLines(dir.read("shared.csv"), lines));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0][0], "time");
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 9u);
        EXPECT_EQ(lines[i][4], "test");
    }

    // A run killed half-way adds nothing; the next one appends as before.
    {
        Simulator sim;
        ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--port", sim.device(), "--log", log});
        ASSERT_TRUE(sim.saw("user setting mode entered"));
        setup.signal(SIGKILL);
        EXPECT_EQ(setup.wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(LogLines(dir.read("production.csv"), lines));
    EXPECT_EQ(lines.size(), 4u);
    ChildProgram after(VQR_SETUP_PROGRAM, {"test", "--port", missing, "--log", log});
    EXPECT_EQ(after.wait(), 2);
    ASSERT_TRUE(LogLines(dir.read("production.csv"), lines));
    EXPECT_EQ(lines.size(), 5u);
}

TEST(Program, UsageAndBadArguments)
{
    ChildProgram help(VQR_SETUP_PROGRAM, {"--help"});
    EXPECT_EQ(help.wait(), 0);
    ASSERT_FALSE(help.outputLines().empty());
    EXPECT_EQ(help.outputLines()[0].rfind("usage: vqr-setup", 0), 0u);

    ChildProgram bad(VQR_SETUP_PROGRAM, {"defaults", "--code-table", "12"});
    EXPECT_EQ(bad.wait(), 64);
    EXPECT_TRUE(bad.outputLines().empty());
    ASSERT_FALSE(bad.errorLines().empty());
    EXPECT_NE(bad.errorLines()[0].find("--code-table"), std::string::npos);
}

// It runs where there is no display server and no Qt.
TEST(Program, LinksNoQt)
{
    FILE* ldd = popen("ldd " VQR_SETUP_PROGRAM " 2>&1", "r");
    ASSERT_NE(ldd, nullptr);
    std::string libraries;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, ldd))
        libraries += buffer;
    EXPECT_EQ(pclose(ldd), 0) << libraries;
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}

} // namespace
