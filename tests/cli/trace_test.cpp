// vqr-setup --trace: the decoded line trace of a run, against the display
// simulator in process and, for standard error, the program against vqr-sim.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/setup_program.h"
#include "display/display_keys.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// One line of a trace, taken apart. A field the line's kind does not have keeps its default, and
// text holds the whole line for messages and for comparing two traces.
struct TraceLine {
    // Milliseconds since the latest open: the count starts again when a run opens the line a
    // second time.
    double time = 0;
    std::string what; // tx, rx, open, close, modem, flow, line
    std::string dump; // tx and rx
    std::string names;
    // -1 stands for "no gap on this line". The patterns take no minus sign, so a gap that was read
    // can never be mistaken for it.
    double gap = -1; // tx and rx
    std::string text;
};

// Gives the trace's lines in order. A line neither pattern knows fails the test but is left out,
// so the lines after it are still read.
std::vector<TraceLine> ReadTrace(const std::string& text)
{
    // Groups: time, direction, bytes, names, gap. The byte class has an x beside the hex digits
    // because masked bytes are written as xx. The two spaces after the bytes end the dump, which
    // leaves it no trailing space.
    static const std::regex packet(R"(^ *([0-9]+\.[0-9]) ms  (tx|rx) +((?:[0-9A-Fx]{2} ?)+)  (.*)  \(\+([0-9]+\.[0-9]) ms\)$)");
    static const std::regex other(R"(^ *([0-9]+\.[0-9]) ms  ([a-z]+) +(.*)$)");
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        TraceLine t;
        t.text = l;
        // The packet pattern has to come first: the other one matches tx and rx lines too, and
        // would put bytes and gap into names and leave gap at -1.
        if (std::regex_match(l, m, packet)) {
            t.time = std::stod(m[1]);
            t.what = m[2];
            t.dump = m[3];
            t.names = m[4];
            t.gap = std::stod(m[5]);
        } else if (std::regex_match(l, m, other)) {
            t.time = std::stod(m[1]);
            t.what = m[2];
            t.names = m[3];
        } else {
            ADD_FAILURE() << "not a trace line: " << l;
            continue;
        }
        lines.push_back(t);
    }
    return lines;
}

// Runs the program in process with a trace file in a directory of the test's own. Standard error
// is kept as a member so that a failed check can print it.
class TraceTest : public ::testing::Test {
protected:
    // The port table and the display keys are shared by the whole process, so a run's changes
    // would otherwise reach the next test.
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
    }

    // Standard output is dropped. Standard error is added to what earlier runs left in err, so a
    // test with several runs empties it in between.
    int run(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        cli::SetupProgram program(out, err);
        return program.Run(args);
    }

    testsupport::TempDir dir;
    std::ostringstream err;
};

TEST_F(TraceTest, MemorySwitchesNameEveryPacketAndShowTheThreePauses)
{
    // This display shows busy on DSR, while the port is opened with RTS/CTS: the run has to change
    // the flow control, and the trace has to show it.
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    ASSERT_EQ(run({"msw", "--power-on-status", "on", "--trace", dir.file("trace.txt")}), 0) << err.str();
    const std::string text = dir.read("trace.txt");
    const auto lines = ReadTrace(text);
    ASSERT_GE(lines.size(), 2u) << text;
    EXPECT_EQ(lines.front().what, "open");
    EXPECT_EQ(lines.front().names.rfind("COM1 (virtual line), 9600 bit/s 8N1, flow control RTS/CTS, at ", 0), 0u)
        << lines.front().names;
    EXPECT_EQ(lines.back().what, "close");

    std::vector<std::string> named;
    std::vector<std::string> pauses;
    size_t bytesOut = 0;
    // This run opens the line once, so the times may not go back anywhere in the trace.
    double last = 0;
    for (const TraceLine& l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_GE(l.time, last);
        last = l.time;
        if (l.what != "tx" && l.what != "rx")
            continue;
        EXPECT_FALSE(l.names.empty());
        EXPECT_EQ(l.names.find("unknown"), std::string::npos);
        // A dump of n bytes has 3n - 1 characters, two for each byte and a space between them: "1F
        // 28 45" has 8, and (8 + 1) / 3 is 3.
        if (l.what == "tx")
            bytesOut += (l.dump.size() + 1) / 3;
        named.push_back(l.names);
        // A gap stands on the packet after the pause, so what is collected is the packet that
        // ended each wait, not the one that led to it.
        if (l.gap >= 2000.0)
            pauses.push_back(l.names);
    }
    // Every byte the display took is on a tx line.
    EXPECT_EQ(bytesOut, display.state().bytesIn);
    auto seen = [&](const std::string& name) {
        for (const auto& n : named)
            if (n.find(name) != std::string::npos)
                return true;
        return false;
    };
    for (const char* name : {"ESC @ initialize", "ESC = device select 2", "US v busy signal on", "US v busy signal off",
                             "US ( B information request 0x32", "identity 0x40", "US ( E user setting mode entry",
                             "US ( E memory switch 1 pattern \"", "US ( E user setting mode exit",
                             "text \"Finished the Memory Switch setting.\""})
        EXPECT_TRUE(seen(name)) << name << "\n" << text;
    // The pauses: after switch 1, after switch 5, and the drain after leaving the mode.
    ASSERT_EQ(pauses.size(), 3u) << text;
    EXPECT_EQ(pauses[0].rfind("US ( E memory switch 5 pattern", 0), 0u);
    EXPECT_EQ(pauses[1], "US ( E user setting mode exit");
    EXPECT_EQ(pauses[2], "NUL");
    // The flow control follows the busy line found; the words never show.
    EXPECT_NE(text.find("ms  flow  DTR/DSR"), std::string::npos) << text;
    // 03 00 is the length, low byte first: three bytes follow, the 01 and the two masked ones of
    // the entry word.
    EXPECT_NE(text.find("1F 28 45 03 00 01 xx xx  "), std::string::npos) << text;
    const auto keys = display::defaultDisplayKeys();
    const std::string entryWord(keys.userEntryWord.begin(), keys.userEntryWord.end());
    EXPECT_EQ(text.find("\"" + entryWord), std::string::npos);
}

TEST_F(TraceTest, AGarbledAnswerIsShownAsUnknownAndTheRunGoesOn)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Cts);
    sim::Faults faults;
    faults.garbled = true;
    display.setFaults(faults);
    // The exit status is not checked: this test is about the trace alone.
    run({"test", "--trace", dir.file("trace.txt")});
    const std::string text = dir.read("trace.txt");
    // The answer comes a byte at a time: named on the chunk with its closing 0x00.
    EXPECT_NE(text.find("00  unknown answer, no 0x57 0x20 header"), std::string::npos) << text;
    EXPECT_NE(text.find("ms  rx    3F"), std::string::npos) << text;
}

TEST_F(TraceTest, ATraceThatCannotBeWrittenIsRefusedBeforeAnythingIsSent)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    // A plain open of a FIFO for writing waits for a reader, and there is none here: a program
    // that opened it so would hang instead of refusing.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), dir.file("fifo"), dir.file("absent/trace.txt")}) {
        SCOPED_TRACE(path);
        // Without this, the message of the path before would satisfy the search below.
        err.str({});
        EXPECT_EQ(run({"test", "--trace", path}), 64);
        EXPECT_NE(err.str().find("--trace cannot "), std::string::npos) << err.str();
    }
    EXPECT_EQ(display.state().bytesIn, 0u);
    err.str({});
    EXPECT_EQ(run({"test", "--trace", ""}), 64);
    EXPECT_NE(err.str().find("--trace takes a file name"), std::string::npos) << err.str();
}

// The program itself: "-" writes the trace to standard error, among the steps.
TEST(TraceProgram, ToStandardErrorAgainstVqrSim)
{
    testsupport::ChildProgram sim(VQR_SIM_PROGRAM, {});
    const std::string banner = sim.line(0);
    // The device is the banner's last word. With no space in the banner, npos + 1 is 0 and the
    // whole banner is taken.
    const std::string device = banner.substr(banner.rfind(' ') + 1);
    testsupport::ChildProgram setup(VQR_SETUP_PROGRAM, {"test", "--port", device, "--trace", "-"});
    EXPECT_EQ(setup.wait(), 0);
    std::string err;
    for (const auto& l : setup.errorLines())
        err += l + "\n";
    // The kind is padded to five letters before its space, hence two spaces after open and one
    // after close.
    EXPECT_NE(err.find("ms  open  COM1 " + device), std::string::npos) << err;
    EXPECT_NE(err.find("US ( B information request 0x43"), std::string::npos) << err;
    EXPECT_NE(err.find("model \"VQ-R730\""), std::string::npos) << err;
    EXPECT_NE(err.find("ms  close COM1"), std::string::npos) << err;
}

// A trace line without its times: the time since the open, the gap, how long
// a packet was held and the open's wall-clock time.
std::string WithoutTimes(const std::string& line)
{
    static const std::regex lead(R"(^ *[0-9]+\.[0-9] ms  )");
    static const std::regex gap(R"(  \(\+[0-9]+\.[0-9] ms\)$)");
    static const std::regex held(R"( \[written [0-9]+\.[0-9] ms later\])");
    static const std::regex at(R"(, at [^,]*$)");
    std::string l = std::regex_replace(line, lead, "");
    l = std::regex_replace(l, gap, "");
    l = std::regex_replace(l, held, "");
    // Works only once the leading time is gone. Other lines keep a ", at ", which could be part of
    // a packet's text.
    if (l.rfind("open ", 0) == 0)
        l = std::regex_replace(l, at, "");
    return l;
}

// apply --check --trace writes what the run itself sends and receives, line for
// line, with the pauses in its times though none was waited out, and sends nothing.
TEST(TraceProgram, ACheckTracesWhatTheApplyThenSends)
{
    testsupport::TempDir dir;
    const std::string simRecord = dir.file("sim.record");
    testsupport::ChildProgram sim(VQR_SIM_PROGRAM, {"--instant", "--record", simRecord});
    const std::string banner = sim.line(0);
    const std::string device = banner.substr(banner.rfind(' ') + 1);
    const std::vector<std::string> setUps{"apply", "--port", device, "--defaults", "--code-table", "PC850",
                                          "--msw", "--macro", "on", "--state", dir.file("state.json"), "--quiet"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = setUps;
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::ChildProgram setup(VQR_SETUP_PROGRAM, args);
        return setup.wait();
    };
    // The check goes first, while the simulator's record is still empty: a single byte sent by it
    // would show there.
    EXPECT_EQ(run({"--check", "--trace", dir.file("check.txt")}), 0);
    EXPECT_EQ(dir.read("sim.record"), "");
    EXPECT_EQ(dir.read("state.json"), "");
    EXPECT_EQ(run({"--trace", dir.file("run.txt")}), 0);
    ASSERT_NE(dir.read("sim.record"), "");

    const auto check = ReadTrace(dir.read("check.txt"));
    const auto real = ReadTrace(dir.read("run.txt"));
    ASSERT_FALSE(check.empty());
    // Has to stop the test when it fails, as the loop below uses one index for both traces.
    ASSERT_EQ(check.size(), real.size()) << dir.read("check.txt") << "\n" << dir.read("run.txt");
    for (size_t i = 0; i < check.size(); ++i)
        EXPECT_EQ(WithoutTimes(check[i].text), WithoutTimes(real[i].text)) << "line " << i;
    // One open for each of the two set-ups, --defaults and --msw.
    EXPECT_EQ(std::count_if(check.begin(), check.end(), [](const TraceLine& l) { return l.what == "open"; }), 2);
    EXPECT_NE(check.front().names.find("COM1 " + device + ", "), std::string::npos) << check.front().text;

    // The gap before a packet is the pause the controller took before it: two
    // seconds between the memory switches, 100 ms before a drain's NUL.
    auto gapBefore = [&](const std::string& name) {
        for (const TraceLine& l : check)
            if (l.what == "tx" && l.names.rfind(name, 0) == 0)
                return l.gap;
        ADD_FAILURE() << "no packet " << name;
        return -1.0;
    };
    const double switch5 = gapBefore("US ( E memory switch 5 pattern");
    EXPECT_GE(switch5, 2000.0);
    // The upper bound catches a pause counted twice, which would give 4000 ms.
    EXPECT_LT(switch5, 2050.0);
    // NUL packets can occur elsewhere, so the one wanted is known by the US ( M packet just before
    // it. The search starts at 1 to have a line before, and -1 fails the checks below.
    const double drainNul = [&] {
        for (size_t i = 1; i < check.size(); ++i)
            if (check[i].what == "tx" && check[i].names == "NUL" &&
                check[i - 1].names.find("US ( M") != std::string::npos)
                return check[i].gap;
        return -1.0;
    }();
    EXPECT_GE(drainNul, 100.0);
    EXPECT_LT(drainNul, 150.0);
    double last = 0;
    for (const TraceLine& l : check) {
        SCOPED_TRACE(l.text);
        // An open may have a smaller time than the close before it, and its own time is then the
        // start for the lines that follow.
        if (l.what != "open") {
            EXPECT_GE(l.time, last);
        }
        last = l.time;
    }
    // The memory switches' session holds 7.1 s of pauses before its close line.
    EXPECT_GT(check.back().time, 7000.0) << "the trace's times miss the pauses";
}

} // namespace
