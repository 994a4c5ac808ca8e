// The vqr-setup program itself: against vqr-sim on a pseudo-terminal, its
// production log with several programs at once and with a run killed
// half-way, Ctrl-C during a set-up, and no Qt among its libraries.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/simulator_child.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;

using testsupport::Simulator;

// The port, and for a set-up no record: the tests' runs leave none in the
// machine's own place.
std::vector<std::string> WithPort(std::vector<std::string> args, const std::string& device)
{
    args.insert(args.begin() + 1, {"--port", device});
    if (args[0] != "test")
        args.insert(args.begin() + 1, {"--state", "none"});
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

// The bytes of vqr-sim's --record file, in the order they were read.
std::vector<uint8_t> RecordedBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        long long us = 0;
        fields >> us;
        for (std::string hex; fields >> hex;)
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return bytes;
}

// apply's set-ups send what their own commands send, run one after another:
// byte for byte, as the display reads them.
TEST(Program, ApplySendsTheSingleCommandsBytesInTurn)
{
    testsupport::TempDir dir;
    const std::vector<std::string> defaults{"defaults", "--code-table", "PC858", "--international", "Japan"};
    const std::vector<std::string> msw{"msw", "--power-on-status", "on", "--emulate", "off"};
    const std::string last = "Finished the Memory Switch setting.";
    // Runs the commands on a simulator of its own; its bytes up to the last
    // confirmation text, and the outcomes printed.
    const auto sent = [&](const std::vector<std::vector<std::string>>& runs, const std::string& record,
                          std::string& printed) {
        Simulator sim({"--record", dir.file(record)});
        for (const auto& args : runs) {
            ChildProgram setup(VQR_SETUP_PROGRAM, WithPort(args, sim.device()));
            EXPECT_EQ(setup.wait(), 0) << ::testing::PrintToString(args);
            for (const std::string& line : setup.outputLines())
                printed += line + "\n";
        }
        // The simulator names a text once the next command arrives: a test's.
        ChildProgram after(VQR_SETUP_PROGRAM, {"test", "--port", sim.device()});
        EXPECT_TRUE(sim.saw(last));
        EXPECT_EQ(after.wait(), 0);
        std::vector<uint8_t> bytes = RecordedBytes(dir.read(record));
        const auto end = std::search(bytes.begin(), bytes.end(), last.begin(), last.end());
        EXPECT_NE(end, bytes.end());
        bytes.erase(end == bytes.end() ? end : end + static_cast<std::ptrdiff_t>(last.size()), bytes.end());
        return bytes;
    };
    std::vector<std::string> apply{"apply"};
    apply.insert(apply.end(), msw.begin() + 1, msw.end());
    apply.insert(apply.end(), defaults.begin() + 1, defaults.end());
    std::string appliedOut, singleOut;
    const std::vector<uint8_t> applied = sent({apply}, "apply.rec", appliedOut);
    const std::vector<uint8_t> single = sent({defaults, msw}, "single.rec", singleOut);
    EXPECT_GT(applied.size(), 100u);
    EXPECT_EQ(applied, single);
    EXPECT_EQ(appliedOut, singleOut);
    EXPECT_EQ(appliedOut, "Finished the Command Default setting.\nFInished the Memory Switch setting\n");
}

// The result field of a log's last line.
std::string LastLogResult(const testsupport::TempDir& dir, const std::string& name)
{
    std::vector<std::vector<std::string>> lines;
    if (!LogLines(dir.read(name), lines) || lines.size() < 2 || lines.back().size() != 9)
        return "(no log line)";
    return lines.back()[7];
}

// apply runs on several ports at once, with one record: every run's entries
// are kept, each under its own display.
TEST(Program, ApplyRunsOnSeveralPortsAtOnceKeepEveryEntry)
{
    testsupport::TempDir dir;
    const std::string state = dir.file("state.json");
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<ChildProgram>> runs;
    for (int i = 0; i < 4; ++i)
        sims.push_back(std::make_unique<Simulator>());
    for (const auto& sim : sims)
        runs.push_back(std::make_unique<ChildProgram>(
            VQR_SETUP_PROGRAM, std::vector<std::string>{"apply", "--port", sim->device(), "--state", state,
                                                        "--defaults", "--maker-area", "--serial", "SN1", "-q"}));
    for (auto& run : runs)
        EXPECT_EQ(run->wait(), 0);
    const nlohmann::json record = nlohmann::json::parse(dir.read("state.json"));
    ASSERT_EQ(record["displays"].size(), sims.size()) << record.dump(2);
    for (const auto& sim : sims) {
        const nlohmann::json& display = record["displays"][sim->device()];
        EXPECT_EQ(display["device"], sim->device());
        EXPECT_EQ(display["set_ups"].size(), 2u) << display.dump(2);
    }
    // Each one now has what it was given: a re-run sends nothing.
    ChildProgram again(VQR_SETUP_PROGRAM, {"apply", "--port", sims[2]->device(), "--state", state, "--defaults",
                                           "--maker-area", "--serial", "SN1"});
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(again.outputLines().size(), 2u);
    for (const std::string& line : again.outputLines())
        EXPECT_NE(line.find(": unchanged, as recorded "), std::string::npos) << line;
    EXPECT_TRUE(again.errorLines().empty());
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
    ChildProgram setup(VQR_SETUP_PROGRAM,
                       {"msw", "--state", "none", "--port", sim.device(), "--json", "--log", dir.file("log.csv")});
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
    ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--state", "none", "--port", sim.device()});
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
    ChildProgram setup(VQR_SETUP_PROGRAM,
                       {"msw", "--state", "none", "--port", sim.device(), "--json", "--log", dir.file("log.csv")});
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
    ChildProgram shell("/bin/bash", {"-c", std::string(VQR_SETUP_PROGRAM) + " msw --state none --port '" +
                                               sim.device() +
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
        ChildProgram setup(VQR_SETUP_PROGRAM,
                           {"maker-area", "--state", "none", "--port", missing, "--serial", serial, "--log", log});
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
        ChildProgram setup(VQR_SETUP_PROGRAM, {"msw", "--state", "none", "--port", sim.device(), "--log", log});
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

// A log that another program keeps locked: the run says what it waits for,
// waits a few seconds at most, and ends with the outcome shown and status 74.
TEST(Program, ALogHeldLockedByAnotherProgramNeverHangsARun)
{
    testsupport::TempDir dir;
    const std::string log = dir.file("log.csv");
    dir.write("log.csv", "");
    ChildProgram holder("/usr/bin/flock",
                        {"--exclusive", "--no-fork", log, "/bin/sh", "-c", "echo held; exec sleep 60"});
    ASSERT_EQ(holder.line(0), "held");
    ChildProgram setup(VQR_SETUP_PROGRAM, {"test", "--port", dir.file("absent"), "--log", log, "--json"});
    ASSERT_TRUE(setup.waitForError([](const std::string& l) { return Has(l, "another program holds its lock"); }));
    EXPECT_EQ(setup.wait(), 74);
    const auto out = setup.outputLines();
    ASSERT_EQ(out.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(out[0]);
    EXPECT_EQ(j["outcome"]["result"], "open-failed");
    EXPECT_EQ(j["log"], "failed");
    EXPECT_EQ(j["exit_status"], 74);
    const auto err = setup.errorLines();
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [](const std::string& l) {
        return Has(l, "the log line could not be written") && Has(l, "held its lock for 5 seconds");
    }));
    EXPECT_EQ(dir.read("log.csv"), "");
    // Once it is let go, the next run logs as before.
    holder.signal(SIGKILL);
    holder.wait();
    ChildProgram after(VQR_SETUP_PROGRAM, {"test", "--port", dir.file("absent"), "--log", log});
    EXPECT_EQ(after.wait(), 2);
    EXPECT_NE(dir.read("log.csv").find("open-failed"), std::string::npos);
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
