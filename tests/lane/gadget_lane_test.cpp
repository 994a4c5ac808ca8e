// The kernel's ACM driver (cdc_acm) against the kernel's own serial gadget
// (g_serial on dummy_hcd), both in the guest: the tool opens /dev/ttyACM0 while
// vqr-sim plays the display on the gadget's end, /dev/ttyGS0. No display drives
// a busy line here: DSR follows the gadget's end being open and CTS always reads
// on, so the display is known by its answer alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "display/vqr.h"
#include "guest_line.h"
#include "line_reader.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int AcmPort = 3; // COM3: the ACM line
const std::string AcmNode = "/dev/ttyACM0";
const std::string GadgetNode = "/dev/ttyGS0";
constexpr auto NodeWait = 30s;

// vqr-sim in the guest on the gadget's end, its log read from a pipe.
class GadgetDisplay {
public:
    GadgetDisplay()
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = "/lane/vqr-sim", option = "--device", device = GadgetNode;
        char* argv[] = {program.data(), option.data(), device.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        log_ = std::make_unique<lane::LineReader>(out_);
    }
    ~GadgetDisplay()
    {
        stop();
        if (out_ >= 0)
            ::close(out_);
    }

    // Its first line, naming the device it serves; empty when it did not start.
    std::string banner()
    {
        std::string line;
        return pid_ > 0 && log_->next(line, lane::Clock::now() + 10s) ? line : std::string();
    }
    // Stops it; everything it printed since the banner.
    std::vector<std::string> stop()
    {
        std::vector<std::string> lines;
        if (pid_ <= 0)
            return lines;
        ::kill(pid_, SIGTERM);
        const auto deadline = lane::Clock::now() + 10s;
        for (std::string line; log_->next(line, deadline);)
            lines.push_back(line);
        if (!log_->ended())
            ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return lines;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::unique_ptr<lane::LineReader> log_;
};

TEST(AcmGadget, DisplayFoundByItsAnswerAlone)
{
    ASSERT_TRUE(lane::waitForNode(GadgetNode, NodeWait)) << GadgetNode << " did not appear";
    GadgetDisplay display;
    ASSERT_EQ(display.banner(), "VQ-R730 simulator on " + GadgetNode);
    ASSERT_TRUE(lane::waitForNode(AcmNode, NodeWait)) << AcmNode << " did not appear";

    auto ui = std::make_shared<platform::StdDispatcher>();
    platform::Application::setDispatcher(ui);
    serial::PortTable::setDevicePath(AcmPort, AcmNode);
    {
        TVQR vqr;
        vqr.SetPortNo(AcmPort);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
        ASSERT_TRUE(vqr.Open());
        vqr.Initialize();
        vqr.GetConnectionLine();
        EXPECT_FALSE(vqr.DsrLineFound);
        EXPECT_FALSE(vqr.CtsLineFound);
        EXPECT_TRUE(vqr.Identified);
        EXPECT_EQ(vqr.DisplayInfo(0x43), "VQ-R730");
        EXPECT_TRUE(vqr.Comm->DsrOn()) << "DSR off with the gadget's end open";
        EXPECT_TRUE(vqr.Comm->CtsOn());
        EXPECT_EQ(vqr.Comm->FailedPackets(), 0u);
        EXPECT_TRUE(vqr.close());
    }
    serial::PortTable::reset();
    platform::Application::setDispatcher(nullptr);

    bool probed = false;
    for (const auto& line : display.stop())
        probed = probed || line.find("US v 1: busy signalled") != std::string::npos;
    EXPECT_TRUE(probed) << "the busy probe did not reach the display";
}

} // namespace
