// The vqr-sim program on a pseudo-terminal, driven by the controller through the
// real termios layer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display_keys.h"
#include "display/vqr.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"
#include "tests/support/child_program.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program as a child process; its standard output is read line by line.
class SimProgram : public testsupport::ChildProgram {
public:
    explicit SimProgram(std::vector<std::string> args) : ChildProgram(VQR_SIM_PROGRAM, std::move(args)) {}
};

class SimProgramTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Application::setDispatcher(ui); }
    void TearDown() override
    {
        vqr.close();
        serial::PortTable::reset();
        platform::Application::setDispatcher(nullptr);
    }

    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    TVQR vqr;
};

// The program answers byte by byte at the line's rate, as a display on a UART.
TEST_F(SimProgramTest, ServesTheControllerOverAPseudoTerminal)
{
    SimProgram program({"--busy", "cts"});
    const std::string banner = program.line(0);
    const std::string prefix = "VQ-R730 simulator on ";
    ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
    serial::PortTable::setDevicePath(1, banner.substr(prefix.size()));
    vqr.SetPortNo(1);
    vqr.SetBitRate(9600);
    vqr.SetCharSize(8);

    // Twice, to see the line survive the tool closing it in between.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(vqr.Open());
        vqr.Initialize();
        vqr.GetConnectionLine();
        EXPECT_FALSE(vqr.DsrLineFound); // a pseudo-terminal has no modem lines
        EXPECT_FALSE(vqr.CtsLineFound);
        EXPECT_TRUE(vqr.Identified);
        EXPECT_EQ(vqr.DisplayInfo(0x43), "VQ-R730");
        EXPECT_TRUE(vqr.close());
    }
    ASSERT_TRUE(vqr.Open());
    vqr.UserModeIn();
    vqr.WriteMSW(1, "10222222");
    vqr.UserModeOut();
    vqr.TransString("Bye\n");
    vqr.Initialize();
    EXPECT_TRUE(vqr.close());

    std::vector<std::string> output;
    EXPECT_EQ(program.stop(output), 0);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), "stopped");
    auto printed = [&](const std::string& what) {
        for (const auto& line : output)
            if (line.find(what) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(printed("US ( E: user setting mode entered"));
    EXPECT_TRUE(printed("US ( E: MSW1 pattern \"10222222\" -> bits 10000000 (0x01)"));
    EXPECT_TRUE(printed("US ( E: user setting mode left"));
    // Bytes reach it as they were sent: the line feed is not turned into CR LF.
    const auto bye = std::find(output.begin(), output.end(), "text \"Bye\"");
    ASSERT_NE(bye, output.end());
    ASSERT_NE(bye + 1, output.end());
    EXPECT_EQ(*(bye + 1), "LF");
    EXPECT_FALSE(printed("refused"));
    EXPECT_FALSE(printed("ignored"));
    const auto keys = display::currentDisplayKeys();
    EXPECT_FALSE(printed(std::string(keys.userEntryWord.begin(), keys.userEntryWord.end())));
    EXPECT_FALSE(printed(std::string(keys.userExitWord.begin(), keys.userExitWord.end())));
}

// The answers as the line carries them, read straight from the pseudo-terminal.
class RawLine {
public:
    struct Piece {
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point at;
    };

    explicit RawLine(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        EXPECT_GE(fd_, 0) << path;
    }
    // Takes over an open descriptor of the line (a pseudo-terminal's master).
    explicit RawLine(int fd) : fd_(fd) {}
    ~RawLine()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // Raw bytes at this bit rate, 8 data bits, one or two stop bits.
    void set(speed_t speed, bool twoStopBits)
    {
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        t.c_cflag = twoStopBits ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~CSTOPB);
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
    }

    // Sends an information request and collects its answer of n bytes as it is read.
    std::vector<Piece> ask(uint8_t code, size_t n, std::chrono::steady_clock::time_point& sent)
    {
        const uint8_t request[] = {0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, code};
        sent = std::chrono::steady_clock::now();
        EXPECT_EQ(write(fd_, request, sizeof request), static_cast<ssize_t>(sizeof request));
        std::vector<Piece> pieces;
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                ADD_FAILURE() << "the answer stopped after " << got << " of " << n << " bytes";
                break;
            }
            uint8_t buffer[256];
            const ssize_t r = read(fd_, buffer, sizeof buffer);
            if (r <= 0)
                continue;
            pieces.push_back({std::vector<uint8_t>(buffer, buffer + r), std::chrono::steady_clock::now()});
            got += static_cast<size_t>(r);
        }
        return pieces;
    }

private:
    int fd_;
};

std::vector<uint8_t> joined(const std::vector<RawLine::Piece>& pieces)
{
    std::vector<uint8_t> all;
    for (const auto& p : pieces)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

std::string devicePath(SimProgram& program)
{
    const std::string banner = program.line(0);
    const std::string prefix = "VQ-R730 simulator on ";
    EXPECT_EQ(banner.rfind(prefix, 0), 0u) << banner;
    return banner.substr(std::min(prefix.size(), banner.size()));
}

const std::vector<uint8_t> IdentityAnswer{0x57, 0x20, 0x1F, 0x40, 0x00};

// By default the answer comes a character time a byte, at the frame the line has
// now: set to 300 bit/s with two stop bits after a first answer at 9600 bit/s, its
// 5 bytes take at least 5 x 11 bits / 300 bit/s (183 ms; with one stop bit, or at
// the earlier rate, it would be 167 ms or 5 ms).
TEST(SimProgram, AnswersAtTheRateAndFrameOfTheLine)
{
    SimProgram program({});
    RawLine line(devicePath(program));
    std::chrono::steady_clock::time_point sent;
    line.set(B9600, false);
    EXPECT_EQ(joined(line.ask(0x32, 5, sent)), IdentityAnswer);

    line.set(B300, true);
    const auto pieces = line.ask(0x32, 5, sent);
    EXPECT_EQ(joined(pieces), IdentityAnswer);
    ASSERT_FALSE(pieces.empty());
    EXPECT_GE(pieces.back().at - sent, 5 * 11 * 1'000'000'000ns / 300);
    EXPECT_GT(pieces.size(), 1u) << "a paced answer came in one piece";
}

// --instant writes the answer in one piece, as a pseudo-terminal passes it on.
TEST(SimProgram, InstantAnswersComeInOnePiece)
{
    SimProgram program({"--instant"});
    RawLine line(devicePath(program));
    line.set(B300, true);
    std::chrono::steady_clock::time_point sent;
    const auto pieces = line.ask(0x32, 5, sent);
    EXPECT_EQ(joined(pieces), IdentityAnswer);
    EXPECT_EQ(pieces.size(), 1u);
}

// --device serves a line that exists already (in the lane, a USB gadget's serial
// port): here a pseudo-terminal's slave, its master being the tool's end. A path
// that is no serial device is refused before anything is printed.
TEST(SimProgram, ServesAGivenDevice)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    RawLine line(master);
    line.set(B9600, false);
    SimProgram program({"--device", slave, "--instant"});
    EXPECT_EQ(devicePath(program), slave);
    std::chrono::steady_clock::time_point sent;
    EXPECT_EQ(joined(line.ask(0x32, 5, sent)), IdentityAnswer);

    for (const char* path : {"/nonexistent/tty", "/dev/null"}) {
        SCOPED_TRACE(path);
        SimProgram refused({"--device", path});
        std::vector<std::string> output;
        EXPECT_EQ(refused.line(0), "");
        EXPECT_EQ(refused.stop(output), 1);
    }
}

TEST(SimProgram, RefusesUnknownOptions)
{
    SimProgram program({"--busy", "sideways"});
    std::vector<std::string> output;
    EXPECT_EQ(program.line(0), ""); // nothing on standard output
    EXPECT_EQ(program.stop(output), 2);
}

} // namespace
