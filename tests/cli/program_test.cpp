// The vqr-setup program itself: against vqr-sim on a pseudo-terminal, its
// production log with several programs at once and with a run killed
// half-way, Ctrl-C during a set-up, and no Qt among its libraries.
#include <signal.h>

#include <gtest/gtest.h>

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

// The log's lines; false when any line is not whole (each ends in CR LF).
bool LogLines(const std::string& text, std::vector<std::vector<std::string>>& lines)
{
    lines.clear();
    size_t at = 0;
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

TEST(Program, CtrlCDuringMemorySwitchesLeavesUserModeAndExits130)
{
    Simulator sim;
    ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--port", sim.device()});
    ASSERT_TRUE(sim.saw("user setting mode entered"));
    setup.signal(SIGINT);
    EXPECT_EQ(setup.wait(), 130);
    EXPECT_EQ(setup.outputLines(), std::vector<std::string>{"Interrupted."});
    EXPECT_TRUE(sim.saw("user setting mode left", 10s));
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
    ASSERT_TRUE(LogLines(dir.read("production.csv"), lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"time", "host", "port", "device", "command", "values", "kind",
                                                  "result", "text"}));
    EXPECT_EQ(lines[2][5], "serial=SN,2");
    EXPECT_EQ(lines[3][5], "serial=SN\"3\"");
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
