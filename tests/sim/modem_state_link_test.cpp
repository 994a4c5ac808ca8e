// vqr-sim's side of a modem-line state file: the busy signal on the wired lines,
// and answers paced at the character time of the settings the UART asked for.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/modem_state_link.h"

namespace {

// Each test gets a temporary state file of its own, mapped here as state and opened a second time
// by path through the link, so each side sees what the other stores.
class ModemStateLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/vqr-modem-state.XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = name;
        std::string error;
        state = sim::mapModemState(path, true, error);
        ASSERT_NE(state, nullptr) << error;
    }
    void TearDown() override { ::unlink(path.c_str()); }

    // The check on the link does not stop the test, so callers assert on the result before using
    // it.
    std::unique_ptr<sim::ModemStateLink> open(const std::string& busyLine)
    {
        std::string error;
        auto link = sim::ModemStateLink::open(path, busyLine, error);
        EXPECT_NE(link, nullptr) << error;
        return link;
    }

    std::string path;
    sim::ModemState* state = nullptr;
};

TEST_F(ModemStateLinkTest, BusySignalDropsTheWiredLinesOnly)
{
    struct Case {
        const char* busyLine;
        uint32_t wired;
    };
    const Case cases[] = {{"dsr", TIOCM_DSR}, {"cts", TIOCM_CTS}, {"both", TIOCM_DSR | TIOCM_CTS}, {"none", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busyLine);
        // With all three lines set beforehand, opening must itself clear those that are not wired
        // and leave TIOCM_CAR alone.
        state->farLines = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS; // left by an earlier run
        auto link = open(c.busyLine);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(state->farLines.load(), TIOCM_CAR | c.wired) << "ready at start";
        link->setBusy(true);
        EXPECT_EQ(state->farLines.load(), static_cast<uint32_t>(TIOCM_CAR));
        link->setBusy(false);
        EXPECT_EQ(state->farLines.load(), TIOCM_CAR | c.wired);
    }
}

TEST_F(ModemStateLinkTest, CharacterTimeFollowsTheLineSettings)
{
    auto link = open("dsr");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->characterTime().count(), 1042) << "9600 8N1 before the UART set anything";
    struct Case {
        uint32_t rate, dataBits, parity, stopBits;
        long micros;
    };
    // A character is a start bit, the data bits, a parity bit unless 'N', and the stop bits,
    // rounded up to whole microseconds: 19200 7E2 is 1+7+1+2 = 11 bits, 572.9 giving 573, and 2400
    // 8O1 is 4583.3 giving 4584, where rounding to nearest would give 4583.
    const Case cases[] = {{9600, 8, 'N', 1, 1042}, {19200, 7, 'E', 2, 573}, {115200, 8, 'N', 1, 87},
                          {2400, 8, 'O', 1, 4584}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        state->bitRate = c.rate;
        state->dataBits = c.dataBits;
        state->parity = c.parity;
        state->stopBits = c.stopBits;
        // Raised after the four fields are stored, so a reader going by the count finds the whole
        // new frame.
        state->settingsCount.fetch_add(1);
        EXPECT_EQ(link->characterTime().count(), c.micros);
    }
}

TEST_F(ModemStateLinkTest, RefusesFilesThatAreNotStateFiles)
{
    std::string error;
    EXPECT_EQ(sim::ModemStateLink::open("/tmp/vqr-no-such-state-file", "dsr", error), nullptr);
    EXPECT_NE(error.find("vqr-no-such-state-file"), std::string::npos);
    // The size is right and only the content wrong, so the length cannot be what gets it refused.
    std::ofstream(path, std::ios::trunc) << std::string(sizeof(sim::ModemState), 'x');
    error.clear();
    EXPECT_EQ(sim::ModemStateLink::open(path, "dsr", error), nullptr);
    EXPECT_NE(error.find("not a modem state file"), std::string::npos);
}

} // namespace
