// The setting modes, the records and the memory-switch command, with the
// controller's own flags and record of the switches.
#include <string>
#include <utility>
#include <vector>

#include "controller_fixture.h"
#include "display/display_keys.h"

namespace {

Bytes userEntry()
{
    const auto k = display::currentDisplayKeys();
    return {0x1F, 0x28, 0x45, 0x03, 0x00, 0x01, k.userEntryWord[0], k.userEntryWord[1]};
}

Bytes userExit()
{
    const auto k = display::currentDisplayKeys();
    return {0x1F, 0x28, 0x45, 0x04, 0x00, 0x02, k.userExitWord[0], k.userExitWord[1], k.userExitWord[2]};
}

Bytes factoryGuard(const std::array<uint8_t, 5>& g)
{
    return {0x1C, 0x7C, g[0], g[1], g[2], g[3], g[4], 0x00, 0x00};
}

TEST(DisplayKeys, DefaultsHaveTheRequiredFormAndBadKeysAreRefused)
{
    const auto defaults = display::defaultDisplayKeys();
    EXPECT_TRUE(display::validDisplayKeys(defaults));
    EXPECT_EQ(display::currentDisplayKeys(), defaults);

    auto lower = defaults;
    lower.userEntryWord[1] = 'q';
    auto sameTail = defaults;
    sameTail.factoryExitGuard[4] = sameTail.factoryEntryGuard[4];
    auto otherHead = defaults;
    otherHead.factoryExitGuard[0] ^= 1;
    for (const auto& bad : {lower, sameTail, otherHead}) {
        EXPECT_FALSE(display::validDisplayKeys(bad));
        EXPECT_FALSE(display::setDisplayKeys(bad));
        EXPECT_EQ(display::currentDisplayKeys(), defaults);
    }

    auto other = defaults;
    other.userExitWord = {'A', 'B', 'C'};
    EXPECT_TRUE(display::setDisplayKeys(other));
    EXPECT_EQ(display::currentDisplayKeys(), other);
    EXPECT_TRUE(display::setDisplayKeys(defaults));
}

TEST_F(ControllerTest, UserModeIsEnteredOnceAndLeftOnlyAfterEntry)
{
    open();
    // The observer hears of each step before its command goes out, and of no
    // step for a call that commands nothing.
    std::vector<std::pair<std::string, size_t>> steps;
    vqr.OnStep = [&](const std::string& step) { steps.emplace_back(step, line->packets().size()); };
    vqr.UserModeOut(); // not active: nothing
    vqr.UserModeIn();
    vqr.UserModeIn(); // already active: nothing
    EXPECT_TRUE(vqr.UserModeActive);
    vqr.UserModeOut();
    EXPECT_FALSE(vqr.UserModeActive);
    EXPECT_EQ(line->packets(), (Packets{userEntry(), userExit(), {0x00}}));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].first, "Entering user setting mode...");
    EXPECT_EQ(steps[1].first, "Leaving user setting mode...");
    EXPECT_EQ(steps[0].second, 0u);
    EXPECT_LE(steps[1].second, 1u); // the entry may still be on its way; the exit is not sent yet
}

TEST_F(ControllerTest, FactoryModeUsesTheTwoGuards)
{
    open();
    const auto keys = display::currentDisplayKeys();
    vqr.FactoryModeOut();
    vqr.FactoryModeIn();
    vqr.FactoryModeIn();
    EXPECT_TRUE(vqr.FactoryModeActive);
    vqr.FactoryModeOut();
    EXPECT_FALSE(vqr.FactoryModeActive);
    EXPECT_EQ(line->packets(),
              (Packets{factoryGuard(keys.factoryEntryGuard), factoryGuard(keys.factoryExitGuard), {0x00}}));
}

// Records written while their mode is already active go out alone, in the layout
// header, length (data + 5, low byte first), 00 01, area, two id characters, data.
TEST_F(ControllerTest, RecordLayoutInsideAnActiveMode)
{
    struct Case {
        const char* name;
        bool maker;
        std::string id;
        std::string data;
        Bytes header; // the first ten bytes
    };
    const std::string longest(MaxRecordData, 'x');
    const std::vector<Case> cases = {
        {"empty maker record", true, "#1", "", {0x1F, 0x28, 0x43, 0x05, 0x00, 0x00, 0x01, 0x80, '#', '1'}},
        {"maker name", true, "#2", "VQ-R730", {0x1F, 0x28, 0x43, 0x0C, 0x00, 0x00, 0x01, 0x80, '#', '2'}},
        {"longest record", true, "#3", longest, {0x1F, 0x28, 0x43, 0x60, 0x00, 0x00, 0x01, 0x80, '#', '3'}},
        {"only two id characters", true, "#123", "s", {0x1F, 0x28, 0x43, 0x06, 0x00, 0x00, 0x01, 0x80, '#', '1'}},
        {"user record", false, "U1", "ab", {0x1F, 0x28, 0x43, 0x07, 0x00, 0x00, 0x01, 0x00, 'U', '1'}},
    };
    open();
    vqr.FactoryModeActive = true;
    vqr.UserModeActive = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line->clearReceived();
        EXPECT_TRUE(c.maker ? vqr.SetKAVELNV(c.id, c.data) : vqr.SetUSERNV(c.id, c.data));
        Bytes expected = c.header;
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(packetsOnceReceived(expected.size()), Packets{expected});
    }
    EXPECT_TRUE(vqr.FactoryModeActive);
    EXPECT_TRUE(vqr.UserModeActive);
}

TEST_F(ControllerTest, MakerRecordOutsideFactoryModeEntersAndLeavesIt)
{
    open();
    const auto keys = display::currentDisplayKeys();
    EXPECT_TRUE(vqr.SetKAVELNV("#3", "SN1"));
    EXPECT_FALSE(vqr.FactoryModeActive);
    const Bytes record{0x1F, 0x28, 0x43, 0x08, 0x00, 0x00, 0x01, 0x80, '#', '3', 'S', 'N', '1'};
    EXPECT_EQ(line->packets(),
              (Packets{factoryGuard(keys.factoryEntryGuard), record, factoryGuard(keys.factoryExitGuard), {0x00}}));
}

// A record longer than the display holds is refused whole: nothing is sent and no
// mode is entered.
TEST_F(ControllerTest, TooLongRecordIsRefusedWithoutSendingAnything)
{
    open();
    const std::string tooLong(MaxRecordData + 1, 'x');
    EXPECT_FALSE(vqr.SetKAVELNV("#1", tooLong));
    EXPECT_FALSE(vqr.SetUSERNV("#1", std::string(4000, 'y')));
    EXPECT_FALSE(vqr.FactoryModeActive);
    EXPECT_FALSE(vqr.UserModeActive);
    EXPECT_TRUE(vqr.SendByte(0x0C)); // a marker: nothing may come before it
    EXPECT_EQ(packetsOnceReceived(1), (Packets{{0x0C}}));
}

// Memory switches inside an active user mode: the pattern goes out reversed, and
// the controller's record follows it unless the display identified itself.
TEST_F(ControllerTest, WriteMswSendsThePatternReversedAndKeepsTheRecord)
{
    struct Case {
        const char* name;
        int n;
        std::string pattern;
        bool identified;
        Bytes sent; // empty: nothing
        uint8_t msw1, msw5; // records afterwards, both starting at 0xF0
    };
    const Bytes head{0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03};
    auto cmd = [&](uint8_t n, const char* reversed) {
        Bytes b = head;
        b.push_back(n);
        b.insert(b.end(), reversed, reversed + 8);
        return b;
    };
    const std::vector<Case> cases = {
        {"switch 1", 1, "10222222", false, cmd(1, "22222201"), 0xF1, 0xF0},
        {"switch 5, other characters leave bits", 5, "0101x?02", false, cmd(5, "20?x1010"), 0xF0, 0xBA},
        {"identified: sent, record unchanged", 5, "11111111", true, cmd(5, "11111111"), 0xF0, 0xF0},
        {"no other switch", 3, "11111111", false, {}, 0xF0, 0xF0},
    };
    open();
    vqr.UserModeActive = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line->clearReceived();
        vqr.MSW1Record = vqr.MSW5Record = 0xF0;
        vqr.Identified = c.identified;
        vqr.WriteMSW(c.n, c.pattern);
        EXPECT_TRUE(vqr.SendByte(0x0C)); // a marker after the command
        Packets expected;
        if (!c.sent.empty())
            expected.push_back(c.sent);
        expected.push_back({0x0C});
        EXPECT_EQ(packetsOnceReceived(totalSize(expected)), expected);
        EXPECT_EQ(vqr.ReadMSW(1), c.msw1);
        EXPECT_EQ(vqr.ReadMSW(5), c.msw5);
        EXPECT_TRUE(vqr.UserModeActive);
    }
}

TEST_F(ControllerTest, WriteMswOutsideUserModeEntersAndLeavesIt)
{
    open();
    vqr.WriteMSW(1, "01");
    EXPECT_FALSE(vqr.UserModeActive);
    Bytes msw{0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01};
    for (char c : std::string("22222210"))
        msw.push_back(static_cast<uint8_t>(c)); // a short pattern leaves the missing positions
    EXPECT_EQ(line->packets(), (Packets{userEntry(), msw, userExit(), {0x00}}));
    EXPECT_EQ(vqr.ReadMSW(1), 0x02);
}

} // namespace
