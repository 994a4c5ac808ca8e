// The display's state machine on its own: bytes in, state and reactions out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_keys.h"
#include "sim/display_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Cmd;

// One byte per character with no terminator, so a stream that needs a closing zero adds it itself.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The initializer list lets brace-written byte lists and the results of the helpers stand side by
// side in one call; they are joined in the order given.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The helpers below take these as default arguments. The tests never give the model other keys, so
// they rely on a new model expecting these same defaults.
const display::DisplayKeys Keys = display::defaultDisplayKeys();

// After 1F 28 45 comes the parameter count, low byte first: 3 for the function byte 01 and the two
// word bytes. A test passes another word to get a well-formed command that must still be refused.
Bytes userEntry(const std::array<uint8_t, 2>& w = Keys.userEntryWord)
{
    return {0x1F, 0x28, 0x45, 0x03, 0x00, 0x01, w[0], w[1]};
}
// The count is 4 here: function byte 02 and three word bytes.
Bytes userExit(const std::array<uint8_t, 3>& w = Keys.userExitWord)
{
    return {0x1F, 0x28, 0x45, 0x04, 0x00, 0x02, w[0], w[1], w[2]};
}
// Entry to and exit from factory mode share this frame and differ only in the five guard bytes.
Bytes guard(const std::array<uint8_t, 5>& g)
{
    return {0x1C, 0x7C, g[0], g[1], g[2], g[3], g[4], 0x00, 0x00};
}
// The memory-switch command with the pattern in position order (it goes out reversed).
Bytes msw(uint8_t n, const std::string& pattern)
{
    // The count is fixed at 0x0A: function byte, switch number and eight pattern characters. A
    // pattern of any other length would make the frame disagree with its count.
    Bytes b{0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, n};
    // Position 1 is sent last and lands in bit 0: "10222222" goes out as "22222201" and sets a
    // cleared switch to 0x01.
    for (auto it = pattern.rbegin(); it != pattern.rend(); ++it)
        b.push_back(static_cast<uint8_t>(*it));
    return b;
}
Bytes record(uint8_t area, const std::string& id, const std::string& data)
{
    // The 5 covers the two bytes 00 01, the area and the two id characters. For "user" the count
    // is 4 + 5 = 9, sent as 09 00. The id must have at least two characters, as both are read by
    // index.
    const size_t length = data.size() + 5;
    Bytes b{0x1F, 0x28, 0x43, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0x00, 0x01, area,
            static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1])};
    for (char c : data)
        b.push_back(static_cast<uint8_t>(c));
    return b;
}
// The two counted bytes are 0x30 and the code that says which information is wanted.
Bytes info(uint8_t code)
{
    return {0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, code};
}

// Feeds the stream in pieces of the given size; returns the reactions.
std::vector<sim::Reaction> feed(sim::DisplayModel& model, const Bytes& stream, size_t piece = 0)
{
    std::vector<sim::Reaction> out;
    // A piece size of 0 means the whole stream at once. An empty stream leaves it at 0, but then
    // the loop below does not run, so it cannot spin.
    if (!piece)
        piece = stream.size();
    // The model has to keep a half-read command between these calls. The last piece is cut to what
    // is left, and the reactions to all pieces gather in one vector.
    for (size_t at = 0; at < stream.size(); at += piece)
        model.feed(stream.data() + at, std::min(piece, stream.size() - at), out);
    return out;
}

// Every command the host can send, once, with their expected counts.
TEST(DisplayModel, ParsesEveryCommandWhereverThePacketsAreCut)
{
    // The order matters where modes are concerned: the memory switch and the "U1" record must lie
    // between user entry and exit, and the "#1" record between the factory guards, or they would
    // be rejected.
    const Bytes stream = cat({
        text("Hi"), {0x00, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x18},
        {0x1B, 0x40}, {0x1B, 0x74, 0x11}, {0x1B, 0x52, 0x03}, {0x1B, 0x3D, 0x02},
        {0x1F, 0x0A}, {0x1F, 0x0D}, {0x1F, 0x42}, {0x1F, 0x40}, {0x1F, 0x02}, {0x1F, 0x55},
        {0x1F, 0x43, 0x00}, {0x1F, 0x45, 0x01}, {0x1F, 0x58, 0x02}, {0x1F, 0x72, 0x01}, {0x1F, 0x54, 0x0C, 0x1E},
        {0x1F, 0x2E, 0x01}, {0x1F, 0x2C, 0x02}, {0x1F, 0x3B, 0x03}, {0x1F, 0x76, 0x01},
        {0x1F, 0x28, 0x48, 0x02, 0x00, 0x20, 0x05},
        {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}, {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x01},
        {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00}, {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01},
        userEntry(), msw(1, "10222222"), record(0x00, "U1", "user"), userExit(),
        guard(Keys.factoryEntryGuard), record(0x80, "#1", "maker"), guard(Keys.factoryExitGuard),
        info(0x32), text("!"),
    });
    // Text counts characters, not runs: "H", "i" and "!" make 3. Record is 2 for one user and one
    // maker record. Unknown at 0 shows that no command fell through to the catch-all.
    const std::vector<std::pair<Cmd, int>> expected = {
        {Cmd::Text, 3}, {Cmd::Nul, 1}, {Cmd::BS, 1}, {Cmd::HT, 1}, {Cmd::LF, 1}, {Cmd::HOM, 1}, {Cmd::CLR, 1},
        {Cmd::CR, 1}, {Cmd::CAN, 1}, {Cmd::Initialize, 1}, {Cmd::SelectCodeTable, 1}, {Cmd::SelectIntlSet, 1},
        {Cmd::DeviceSelect, 1}, {Cmd::CursorUp, 1}, {Cmd::CursorLineEnd, 1}, {Cmd::CursorBottom, 1},
        {Cmd::SelfTest, 1}, {Cmd::DisplayMode, 1}, {Cmd::USU, 1}, {Cmd::CursorMode, 1}, {Cmd::USE, 1},
        {Cmd::Brightness, 1}, {Cmd::Reverse, 1}, {Cmd::SetTime, 1}, {Cmd::Period, 1}, {Cmd::Comma, 1},
        {Cmd::SemiColon, 1}, {Cmd::BusyProbe, 1}, {Cmd::LinePitch, 1}, {Cmd::CustomizeStore, 1},
        {Cmd::CustomizeLoad, 1}, {Cmd::FactoryDefault, 1}, {Cmd::InitArea, 1}, {Cmd::UserModeEntry, 1},
        {Cmd::MemorySwitch, 1}, {Cmd::Record, 2}, {Cmd::UserModeExit, 1}, {Cmd::FactoryModeEntry, 1},
        {Cmd::FactoryModeExit, 1}, {Cmd::InfoRequest, 1}, {Cmd::Unknown, 0},
    };
    // Size 1 cuts every command after each of its bytes, the small sizes cut at shifting places,
    // and 64 puts several commands into one piece. Each size gets a new model so that the counts
    // start from zero.
    for (size_t piece : {0, 1, 2, 3, 5, 7, 64}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        sim::DisplayModel model;
        const auto reactions = feed(model, stream, piece);
        const auto& s = model.state();
        for (const auto& [cmd, n] : expected)
            EXPECT_EQ(s.count(cmd), n) << sim::cmdName(cmd);
        EXPECT_EQ(s.rejected, 0);
        EXPECT_EQ(s.bytesIn, stream.size());
        EXPECT_EQ(s.msw(1), 0x01);
        EXPECT_EQ(s.userRecords.at("U1"), "user");
        EXPECT_EQ(s.makerRecords.at("#1"), "maker");
        EXPECT_FALSE(s.userMode || s.factoryMode);
        // Of the control bytes sent, only LF and CR enter the transcript. The 0A and 0D that
        // follow a 1F are cursor commands and must not show up here.
        EXPECT_EQ(s.transcript, "Hi\n\r!");
        ASSERT_EQ(reactions.size(), 2u); // busy, then the identity answer
        EXPECT_EQ(reactions[0].kind, sim::Reaction::Busy);
        EXPECT_EQ(reactions[1].bytes, (Bytes{0x57, 0x20, 0x1F, 0x40, 0x00}));
    }
}

// What the display does not know is passed over by its own framing, and what
// follows is read as usual.
TEST(DisplayModel, PassesOverUnknownCommandsWithoutLosingStep)
{
    // Each stream ends in 'A' and the loop adds 'B'. Skipping one byte too many loses the 'A', and
    // skipping too few can let a parameter through as text, so "AB" proves the step was kept.
    struct Case {
        const char* name;
        Bytes stream;
        int unknown;
    };
    // The oversized function claims 0xFFFF parameters; waiting for them would swallow everything
    // after it, so only its five header bytes go. The run counts 5: 01, 1B 00, 1F 99, 1C 7D and
    // 02.
    const std::vector<Case> cases = {
        {"control byte", {0x05, 'A'}, 1},
        {"ESC x", {0x1B, 0x99, 'A'}, 1},
        {"US x", {0x1F, 0x99, 'A'}, 1},
        {"FS x", {0x1C, 0x01, 'A'}, 1},
        {"unknown function with its parameters", {0x1F, 0x28, 0x77, 0x03, 0x00, 'x', 'y', 'z', 'A'}, 1},
        {"malformed known function", {0x1F, 0x28, 0x4D, 0x01, 0x00, 0x05, 'A'}, 1},
        {"function claiming too much: header only", {0x1F, 0x28, 0x43, 0xFF, 0xFF, 'A'}, 1},
        {"a run of them", {0x01, 0x1B, 0x00, 0x1F, 0x99, 0x1C, 0x7D, 0x02, 'A'}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t piece : {0, 1}) {
            sim::DisplayModel model;
            feed(model, cat({c.stream, text("B")}), piece);
            EXPECT_EQ(model.state().transcript, "AB");
            EXPECT_EQ(model.state().count(Cmd::Unknown), c.unknown);
        }
    }
}

TEST(DisplayModel, KeepsATwoLineScreen)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::string line0, line1;
        int row, column;
    };
    // Fills up to the 20 columns of a line. The text must not be longer than that, since the
    // unsigned subtraction would wrap.
    auto pad = [](const std::string& s) { return s + std::string(20 - s.size(), ' '); };
    // Rows and columns count from 0. In the overwrite case the first LF goes to row 1 and the
    // second back to row 0, CR returns to column 0, and X replaces the "t" of "top". In the BS and
    // HT case two BS go from column 3 to 1, X is written there, HT steps over the "c" without
    // erasing it, and Y lands in column 3. After a horizontal scroll the cursor rests at 20, just
    // past the last cell.
    const std::vector<Case> cases = {
        {"text", text("Hello"), pad("Hello"), pad(""), 0, 5},
        {"CR LF", cat({text("ab"), {0x0D, 0x0A}, text("cd")}), pad("ab"), pad("cd"), 1, 2},
        {"wraps to the next line", text("0123456789ABCDEFGHIJxy"), "0123456789ABCDEFGHIJ", pad("xy"), 1, 2},
        {"overwrite: the bottom line wraps to the top", cat({text("top"), {0x0A, 0x0A, 0x0D}, text("X")}),
         pad("Xop"), pad(""), 0, 1},
        {"vertical scroll", cat({{0x1F, 0x02}, text("one"), {0x0D, 0x0A}, text("two"), {0x0D, 0x0A}, text("3")}),
         pad("two"), pad("3"), 1, 1},
        {"horizontal scroll", cat({{0x1F, 0x03}, text("0123456789ABCDEFGHIJK")}), "123456789ABCDEFGHIJK", pad(""), 0,
         20},
        {"BS and HT", cat({text("abc"), {0x08, 0x08}, text("X"), {0x09}, text("Y")}), pad("aXcY"), pad(""), 0, 4},
        {"HOM overwrites", cat({text("abc"), {0x0B}, text("Z")}), pad("Zbc"), pad(""), 0, 1},
        {"CLR clears", cat({text("abc"), {0x0A}, text("d"), {0x0C}}), pad(""), pad(""), 0, 0},
        {"CAN clears the cursor line", cat({text("ab"), {0x0D, 0x0A}, text("cd"), {0x18}}), pad("ab"), pad(""), 1, 0},
        {"ESC @ clears", cat({text("ab"), {0x1B, 0x40}}), pad(""), pad(""), 0, 0},
        {"US B: bottom line", cat({text("ab"), {0x1F, 0x42}, text("c")}), pad("ab"), pad("c"), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case, so that neither screen content nor a scroll mode set by 1F 02 or
        // 1F 03 carries over.
        sim::DisplayModel model;
        feed(model, c.stream);
        const auto& s = model.state();
        EXPECT_EQ(s.screen[0], c.line0);
        EXPECT_EQ(s.screen[1], c.line1);
        EXPECT_EQ(s.cursorRow, c.row);
        EXPECT_EQ(s.cursorColumn, c.column);
    }
}

// The code table and international set in use, the customization area and what
// ESC @ loads.
TEST(DisplayModel, StoresAndLoadsTheCustomization)
{
    // One model runs through the whole test; each step builds on the tables left by the one
    // before.
    sim::DisplayModel model;
    const Bytes store{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01};
    const Bytes load{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x01};
    const Bytes factory{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00};
    // The parameter picks what ESC @ loads from then on: 1 the stored customization, 0 the factory
    // defaults.
    auto area = [](uint8_t f) { return Bytes{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, f}; };
    const Bytes init{0x1B, 0x40};
    // Order of the values: code table and international set in use, then the stored pair.
    auto tables = [&] {
        const auto& s = model.state();
        return std::vector<int>{s.codeTable, s.intlSet, s.storedCodeTable, s.storedIntlSet};
    };

    feed(model, cat({{0x1B, 0x74, 0x11}, {0x1B, 0x52, 0x03}, store, area(1)}));
    EXPECT_EQ(tables(), (std::vector<int>{17, 3, 17, 3}));
    // Code table 2 is selected but not stored, so ESC @ has to bring back 17; had it loaded
    // nothing, the first value would be 2.
    feed(model, cat({{0x1B, 0x74, 0x02}, init}));
    EXPECT_EQ(tables(), (std::vector<int>{17, 3, 17, 3})) << "ESC @ loads the customization";
    // The stored pair stays at 17 and 3, which is what lets the explicit load below restore it.
    feed(model, cat({area(0), init}));
    EXPECT_EQ(tables(), (std::vector<int>{0, 0, 17, 3})) << "ESC @ loads the factory defaults";
    feed(model, load);
    EXPECT_EQ(tables(), (std::vector<int>{17, 3, 17, 3}));
    // Unlike ESC @ with the factory defaults, this also resets the stored pair.
    feed(model, factory);
    EXPECT_EQ(tables(), (std::vector<int>{0, 0, 0, 0}));
    // area(0) turned this off; neither the explicit load nor the factory default turns it on
    // again.
    EXPECT_FALSE(model.state().loadCustomized);
}

// The settings that need a mode are taken only inside it, and the modes open only
// to the right words and guards, which never reach the log.
TEST(DisplayModel, ModesOpenOnlyToTheirKeys)
{
    sim::DisplayModel model;
    std::vector<std::string> log;
    model.setLogSink([&](const std::string& line) { log.push_back(line); });
    // A reference, so it follows the model through every step below.
    const auto& s = model.state();
    // A command counts as accepted when it leaves the rejected counter unchanged.
    auto step = [&](const Bytes& bytes) {
        const int before = s.rejected;
        feed(model, bytes);
        return s.rejected == before; // true: accepted
    };

    EXPECT_FALSE(step(msw(1, "11111111"))) << "outside user setting mode";
    EXPECT_FALSE(step(record(0x00, "U1", "x")));
    EXPECT_FALSE(step(userExit())) << "exit outside the mode";
    EXPECT_FALSE(step(userEntry({'K', 'R'})));
    EXPECT_FALSE(s.userMode);
    EXPECT_TRUE(step(userEntry()));
    EXPECT_TRUE(s.userMode);
    EXPECT_TRUE(step(msw(5, "10222222")));
    // Starting from 0x01, position 3 is '0' and clears bit 2, position 4 is '1' and sets bit 3,
    // and the '2' and 'x' leave their bits alone: 0x01 + 0x08 = 0x09.
    EXPECT_TRUE(step(msw(5, "2x012222"))) << "other characters leave their bits";
    EXPECT_EQ(s.msw(5), 0x09);
    // The mode is open and the pattern is well formed, so it is the switch number 9 that is
    // refused.
    EXPECT_FALSE(step(msw(9, "11111111")));
    // A wrong exit word is rejected and leaves the mode open, so the right one can still close it
    // afterwards.
    EXPECT_FALSE(step(userExit({'Z', 'X', 'Q'})));
    EXPECT_TRUE(s.userMode);
    EXPECT_TRUE(step(userExit()));
    EXPECT_FALSE(s.userMode);

    auto wrong = Keys.factoryEntryGuard;
    // One flipped bit in the last guard byte must be enough for a refusal, which shows that the
    // comparison reaches the end of the guard.
    wrong[4] ^= 0x01;
    EXPECT_FALSE(step(record(0x80, "#1", "maker")));
    EXPECT_FALSE(step(guard(wrong)));
    EXPECT_FALSE(step(guard(Keys.factoryExitGuard))) << "exit outside factory mode";
    EXPECT_FALSE(s.factoryMode);
    EXPECT_TRUE(step(guard(Keys.factoryEntryGuard)));
    EXPECT_TRUE(step(record(0x80, "#1", "maker")));
    // 91 characters are taken and the 92 of "#2" below are refused. "#4" fails by its id, and "U1"
    // because factory mode does not open the user area.
    EXPECT_TRUE(step(record(0x80, "#3", std::string(91, 's'))));
    EXPECT_FALSE(step(record(0x80, "#4", "no such record")));
    EXPECT_FALSE(step(record(0x80, "#2", std::string(92, 'l'))));
    EXPECT_FALSE(step(record(0x00, "U1", "user area needs user mode")));
    EXPECT_TRUE(step(guard(Keys.factoryExitGuard)));
    EXPECT_FALSE(s.factoryMode);
    // Comparing the whole map also shows that the refused records left no entry behind.
    EXPECT_EQ(s.makerRecords, (std::map<std::string, std::string>{{"#1", "maker"}, {"#3", std::string(91, 's')}}));
    EXPECT_TRUE(s.userRecords.empty());

    // Looks for the key as raw bytes anywhere in the line; the search for "0x5A" below covers a
    // byte written out in hex.
    auto has = [](const std::string& line, const uint8_t* key, size_t n) {
        return line.find(std::string(key, key + n)) != std::string::npos;
    };
    for (const auto& line : log) {
        EXPECT_FALSE(has(line, Keys.userEntryWord.data(), 2)) << line;
        EXPECT_FALSE(has(line, Keys.userExitWord.data(), 3)) << line;
        // For the guards only the last three of the five bytes are searched for.
        EXPECT_FALSE(has(line, Keys.factoryEntryGuard.data() + 2, 3)) << line;
        EXPECT_FALSE(has(line, Keys.factoryExitGuard.data() + 2, 3)) << line;
        EXPECT_EQ(line.find("0x5A"), std::string::npos) << line; // no guard byte written out
    }
}

// Answers to the information request, as the display's settings and faults shape them.
TEST(DisplayModel, AnswersTheInformationRequest)
{
    struct Case {
        const char* name;
        uint8_t code;
        sim::Faults faults;
        std::string model;
        Bytes answer; // empty: no answer
        int delayMs;
    };
    sim::Faults silent, late, garbled, flood;
    silent.silent = true;
    late.late = true;
    garbled.garbled = true;
    flood.flood = true;
    // The request code 0x43 comes back as the third byte, then 1F, the name and a closing zero.
    const Bytes model = cat({{0x57, 0x20, 0x43, 0x1F}, text("VQ-R730"), {0x00}});
    Bytes flooded = cat({{0x57, 0x20, 0x43, 0x1F}, text("VQ-R730")}); // the answer runs on
    // One byte short of the full size, to leave room for the zero: the answer is exactly
    // FloodAnswerBytes long.
    flooded.resize(sim::FloodAnswerBytes - 1, 'F');
    flooded.push_back(0x00);
    // The late answer has the same bytes as the normal one and differs only in the delay it
    // carries; nothing here waits for it. The garbled one has its first two bytes replaced by '?'
    // and the rest intact.
    const std::vector<Case> cases = {
        {"identity", 0x32, {}, "VQ-R730", {0x57, 0x20, 0x1F, 0x40, 0x00}, 0},
        {"version", 0x31, {}, "VQ-R730", {0x57, 0x20, 0x1F, sim::FirmwareVersion, 0x00}, 0},
        {"model name", 0x43, {}, "VQ-R730", model, 0},
        {"another model", 0x43, {}, "VQ-R999", cat({{0x57, 0x20, 0x43, 0x1F}, text("VQ-R999"), {0x00}}), 0},
        {"unknown code", 0x7E, {}, "VQ-R730", {}, 0},
        {"silent", 0x32, silent, "VQ-R730", {}, 0},
        {"late", 0x43, late, "VQ-R730", model, 300},
        {"garbled", 0x43, garbled, "VQ-R730", cat({text("??C\x1FVQ-R730"), {0x00}}), 0},
        {"flood", 0x43, flood, "VQ-R730", flooded, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DisplayModel m;
        m.setFaults(c.faults);
        m.setModelName(c.model);
        const auto reactions = feed(m, info(c.code));
        if (c.answer.empty()) {
            // No reaction at all is expected, not one with empty bytes.
            EXPECT_TRUE(reactions.empty());
            continue;
        }
        ASSERT_EQ(reactions.size(), 1u);
        EXPECT_EQ(reactions[0].bytes, c.answer);
        EXPECT_EQ(reactions[0].delay.count(), c.delayMs);
        EXPECT_EQ(m.state().answers, 1);
    }
}

TEST(DisplayModel, BusyProbeRaisesAndReleasesTheBusySignal)
{
    sim::DisplayModel model;
    // Returns just the levels of the busy reactions, so an empty result means that the signal was
    // not touched.
    auto busyLevels = [&](const Bytes& stream) {
        std::vector<bool> levels;
        for (const auto& r : feed(model, stream))
            if (r.kind == sim::Reaction::Busy)
                levels.push_back(r.busy);
        return levels;
    };
    EXPECT_EQ(busyLevels({0x1F, 0x76, 0x01}), (std::vector<bool>{true}));
    EXPECT_TRUE(model.state().busy);
    EXPECT_EQ(busyLevels({0x1F, 0x76, 0x00}), (std::vector<bool>{false}));
    // A parameter other than 0 or 1 is rejected and leaves the signal alone.
    EXPECT_TRUE(busyLevels({0x1F, 0x76, 0x07}).empty());
    EXPECT_EQ(model.state().rejected, 1);

    // The signal was released above, so if it still reads false after a raising probe, the fault
    // has held it there.
    sim::Faults stuck;
    stuck.stuckBusy = true;
    model.setFaults(stuck);
    EXPECT_TRUE(busyLevels({0x1F, 0x76, 0x01}).empty());
    EXPECT_FALSE(model.state().busy);
}

} // namespace
