// The communication test from end to end on the Win32 backend: the display
// controller on a Wine COM port, with vqr-sim playing the display on the far end
// and driving its busy line (DSR) through the state file that the shim serves to
// Wine. Wine does not hold output for DSR: that the driver holds it only real
// Windows can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/vqr.h"
#include "operations/setup_operations.h"
#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "tests/win32/wine_line.h"

namespace {

struct Recorder : operations::OperationObserver {
    std::vector<std::string> steps;
    std::vector<operations::Outcome> outcomes;
    void OnStep(const std::string& text) override { steps.push_back(text); }
    void OnOutcome(const operations::Outcome& outcome) override { outcomes.push_back(outcome); }
};

TEST(Win32Display, TheCommunicationTestFindsTheDsrLineAndTheDisplay)
{
    const int port = wine::portFromEnvironment("VQR_WINE_SIM_PORT");
    wine::MappedState state("VQR_WINE_SIM_STATE");
    if (!port || !state)
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT, VQR_WINE_SIM_STATE)";
    auto ui = std::make_shared<platform::StdDispatcher>();
    platform::Application::setDispatcher(ui);
    {
        TVQR device;
        device.SetPortNo(port);
        device.SetBitRate(9600);
        device.SetCharSize(8);
        operations::TSetupOperations run(device);
        Recorder recorder;
        run.RunCommunicationTest(recorder);
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        const operations::Outcome& outcome = recorder.outcomes[0];
        EXPECT_EQ(outcome.result, operations::Result::Succeeded) << outcome.text << "\n" << outcome.details;
        EXPECT_EQ(outcome.text, "Succeeded in the communication with VQ-R730.");
        EXPECT_TRUE(run.Facts().dsrLineFound);
        EXPECT_FALSE(run.Facts().ctsLineFound);
        EXPECT_TRUE(run.Facts().identified);
        EXPECT_EQ(run.Facts().packetsFailed, 0u);
        // The line settings reached the line through SetCommState.
        EXPECT_EQ(state->bitRate.load(), 9600u);
    }
    platform::Application::setDispatcher(nullptr);
}

} // namespace
