// The command set read back from bytes: every command the controller sends named
// with its parameters, whole or cut into packets anywhere, several in one packet,
// what is not known, the words and guards kept out of the dump, and the answers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "display/command_decoder.h"
#include "display/display_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <size_t N>
Bytes FromArray(const std::array<uint8_t, N>& a)
{
    return Bytes(a.begin(), a.end());
}

struct Named {
    Bytes bytes;
    std::string name;
};

// Each entry must be complete at its last byte and no sooner, because the byte-by-byte test
// expects no name and an incomplete decoder at every earlier cut. Two commands in one entry would
// break that loop.
std::vector<Named> CommandSet()
{
    // The words and guards follow the default keys, but the length bytes in front of the words are
    // literals: 0x03 counts one function byte and a two-byte entry word, so a word of another
    // length needs its count changed here too.
    const display::DisplayKeys k = display::defaultDisplayKeys();
    // After US ( and a letter come two length bytes, low byte first, counting what follows: 0x0A
    // 0x00 is ten, here 0x03, the switch number and eight digits. An unknown letter is passed over
    // by that count, but 0xFF 0x7F makes 32767, which is named from the header alone instead of
    // waiting for so many bytes.
    return {
        {{0x08}, "BS cursor left"},
        {{0x09}, "HT cursor right"},
        {{0x0A}, "LF line feed"},
        {{0x0B}, "HOM cursor home"},
        {{0x0C}, "CLR clear display"},
        {{0x0D}, "CR carriage return"},
        {{0x18}, "CAN clear line"},
        {{0x00}, "NUL"},
        {{0x1F, 0x0A}, "US LF cursor up"},
        {{0x1F, 0x0D}, "US CR cursor to the end of the line"},
        {{0x1F, 0x42}, "US B cursor to the bottom line"},
        {{0x1F, 0x40}, "US @ self test"},
        {{0x1F, 0x01}, "US MD1 overwrite mode"},
        {{0x1F, 0x02}, "US MD2 vertical scroll mode"},
        {{0x1F, 0x03}, "US MD3 horizontal scroll mode"},
        {{0x1F, 0x55}, "US U"},
        {{0x1F, 0x43, 0x01}, "US C cursor on"},
        {{0x1F, 0x43, 0x00}, "US C cursor off"},
        {{0x1F, 0x45, 0x01}, "US E 1"},
        {{0x1F, 0x58, 0x00}, "US X brightness 0"},
        {{0x1F, 0x72, 0x01}, "US r reverse on"},
        {{0x1F, 0x54, 0x0C, 0x1E}, "US T time 12:30"},
        {{0x1F, 0x2E, 0x05}, "US . period at 5"},
        {{0x1F, 0x2C, 0x06}, "US , comma at 6"},
        {{0x1F, 0x3B, 0x07}, "US ; semicolon at 7"},
        {{0x1B, 0x52, 0x02}, "ESC R international set 2"},
        {{0x1B, 0x74, 0x10}, "ESC t code table 16"},
        {{0x1B, 0x3D, 0x02}, "ESC = device select 2"},
        {{0x1B, 0x40}, "ESC @ initialize"},
        {{0x1F, 0x28, 0x48, 0x02, 0x00, 0x20, 0x03}, "US ( H line pitch 3"},
        {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x00}, "US ( M initialize loads factory defaults"},
        {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01}, "US ( M initialize loads the customization"},
        {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}, "US ( M customization store"},
        {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x01}, "US ( M customization load"},
        {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00}, "US ( M factory defaults"},
        {Concat({0x1F, 0x28, 0x45, 0x03, 0x00, 0x01}, FromArray(k.userEntryWord)), "US ( E user setting mode entry"},
        {Concat({0x1F, 0x28, 0x45, 0x04, 0x00, 0x02}, FromArray(k.userExitWord)), "US ( E user setting mode exit"},
        {Concat(Concat({0x1C, 0x7C}, FromArray(k.factoryEntryGuard)), {0x00, 0x00}), "FS | factory mode entry"},
        {Concat(Concat({0x1C, 0x7C}, FromArray(k.factoryExitGuard)), {0x00, 0x00}), "FS | factory mode exit"},
        // Switch 1 with the pattern "1", "0" and six "2": sent position 8 first.
        {{0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x30, 0x31},
         "US ( E memory switch 1 pattern \"10222222\""},
        {{0x1F, 0x28, 0x43, 0x07, 0x00, 0x00, 0x01, 0x80, '#', '3', 'S', 'N'}, "US ( C maker record \"#3\" \"SN\""},
        {{0x1F, 0x28, 0x43, 0x05, 0x00, 0x00, 0x01, 0x00, '#', '1'}, "US ( C user record \"#1\" \"\""},
        {{0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, 0x32}, "US ( B information request 0x32"},
        {{0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, 0x43}, "US ( B information request 0x43"},
        {{0x1F, 0x76, 0x01}, "US v busy signal on"},
        {{0x1F, 0x76, 0x00}, "US v busy signal off"},
        // What the display does not know, passed over by its own framing.
        {{0x1B, 0x99}, "unknown ESC 0x99"},
        {{0x1F, 0x99}, "unknown US 0x99"},
        {{0x1C, 0x41}, "unknown FS 0x41"},
        {{0x07}, "unknown 0x07"},
        {{0x1F, 0x28, 0x5A, 0x01, 0x00, 0x00}, "unknown US ( 0x5A, 1 bytes"},
        {{0x1F, 0x28, 0x45, 0x02, 0x00, 0x07, 0x00}, "unknown US ( E, 2 bytes"},
        {{0x1F, 0x28, 0x45, 0xFF, 0x7F}, "unknown US ( 0x45 header, length 32767"},
        {{0x1C, 0x7C, 1, 2, 3, 4, 5, 0x00, 0x00}, "FS | factory mode guard not known"},
    };
}

// A packet that completes nothing gives an empty string, and a surplus piece shows up after a ";
// ", so comparing this text also checks the number of pieces.
std::string Names(const display::CommandDecoder::Packet& packet)
{
    std::string out;
    for (const auto& piece : packet.pieces)
        out += (out.empty() ? "" : "; ") + piece.name;
    return out;
}

// Both feeds must give the same name, so the result depends on the byte stream and not on the
// packet boundaries. Each gets a new decoder, so nothing left from one case can complete the next.
TEST(CommandDecoder, NamesEveryCommandWholeAndCutIntoPacketsOfOneByte)
{
    for (const Named& c : CommandSet()) {
        SCOPED_TRACE(c.name);
        display::CommandDecoder whole;
        EXPECT_EQ(Names(whole.feed(c.bytes.data(), c.bytes.size())), c.name);
        EXPECT_FALSE(whole.incomplete());

        // Byte by byte: nothing is named until the last byte, which names it all.
        display::CommandDecoder cut;
        // The bound leaves the last byte for the check after the loop; a one-byte command such as
        // 0x08 skips the loop altogether.
        for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
            EXPECT_TRUE(cut.feed(&c.bytes[i], 1).pieces.empty()) << "byte " << i;
            EXPECT_TRUE(cut.incomplete());
        }
        EXPECT_EQ(Names(cut.feed(&c.bytes.back(), 1)), c.name);
        EXPECT_FALSE(cut.incomplete());
    }
}

TEST(CommandDecoder, SeveralCommandsInOnePacketAndOneCutAcrossTwo)
{
    display::CommandDecoder decoder;
    // The text ends at 0x0D, the first command byte after it, and the two 0x00 are counted into
    // one piece. The closing ESC t lacks its parameter, so the dump shows it but no piece names
    // it.
    const Bytes first = {0x1B, 0x40, 'S', 'e', 't', 0x0D, 0x0A, 0x00, 0x00, 0x1B, 0x74};
    const auto a = decoder.feed(first.data(), first.size());
    EXPECT_EQ(Names(a), "ESC @ initialize; text \"Set\"; CR carriage return; LF line feed; NUL x2");
    EXPECT_EQ(a.dump, "1B 40 53 65 74 0D 0A 00 00 1B 74");
    ASSERT_TRUE(decoder.incomplete());
    EXPECT_EQ(decoder.partial(), "ESC t");
    // 0x05 completes the ESC t of the first packet, and the other three bytes open a new command.
    // partial() names that one only up to its letter, as its length has not come yet.
    const Bytes second = {0x05, 0x1F, 0x28, 0x45};
    EXPECT_EQ(Names(decoder.feed(second.data(), second.size())), "ESC t code table 5");
    EXPECT_EQ(decoder.partial(), "US ( E");
}

TEST(CommandDecoder, TheDumpHidesTheWordsAndGuardsWhereverThePacketsAreCut)
{
    const display::DisplayKeys k = display::defaultDisplayKeys();
    const Bytes entry = Concat({0x1F, 0x28, 0x45, 0x03, 0x00, 0x01}, FromArray(k.userEntryWord));
    const Bytes guard = Concat(Concat({0x1C, 0x7C}, FromArray(k.factoryExitGuard)), {0x00, 0x00});
    display::CommandDecoder decoder;
    EXPECT_EQ(decoder.feed(entry.data(), entry.size()).dump, "1F 28 45 03 00 01 xx xx");
    // Cut inside the guard: each part hides its own share of it.
    EXPECT_EQ(decoder.feed(guard.data(), 4).dump, "1C 7C xx xx");
    // Offset 4 is the third guard byte. The decoder has to remember across the two calls that two
    // of five have passed, so that it hides three more and then shows the closing zeros.
    const auto rest = decoder.feed(guard.data() + 4, guard.size() - 4);
    EXPECT_EQ(rest.dump, "xx xx xx 00 00");
    EXPECT_EQ(Names(rest), "FS | factory mode exit");
    // A memory switch has no key: its bytes show as they are.
    const Bytes msw = {0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x05, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32};
    // This shares US ( E with the entry and exit words, so what is hidden has to depend on the
    // function byte, here 0x03, and not on the command letter.
    EXPECT_EQ(decoder.feed(msw.data(), msw.size()).dump, "1F 28 45 0A 00 03 05 32 32 32 32 32 32 32 32");
}

TEST(CommandDecoder, TheInformationRequestCarriesItsCodeForTheAnswer)
{
    display::CommandDecoder decoder;
    const Bytes request = {0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, 0x43};
    const auto packet = decoder.feed(request.data(), request.size());
    ASSERT_EQ(packet.pieces.size(), 1u);
    EXPECT_EQ(packet.pieces[0].command, display::Command::InfoRequest);
    // The identity and version answers have the same shape, so their bytes alone do not tell which
    // was asked for; this is the kind of value AnswerDecoder::expect takes.
    EXPECT_EQ(packet.pieces[0].infoCode, 0x43);
}

TEST(AnswerDecoder, NamesTheAnswerForTheRequestAndSaysWhenItIsNoAnswer)
{
    struct Case {
        uint8_t code;
        Bytes bytes;
        std::string name;
    };
    // A good answer is 0x57 0x20, for a model also 0x43 and perhaps one more byte, then the
    // separator 0x1F, the content and 0x00. The expected code decides how the content is read:
    // 0x40 after code 0x32 is an identity, while code 0x00 gives a plain "answer". The other bytes
    // must not be 0x00, because the loop below takes that for the end.
    const Case cases[] = {
        {0x32, {0x57, 0x20, 0x1F, 0x40, 0x00}, "identity 0x40"},
        {0x31, {0x57, 0x20, 0x1F, 0x11, 0x00}, "version 0x11"},
        {0x43, {0x57, 0x20, 0x43, 0x1F, 'V', 'Q', '-', 'R', '7', '3', '0', 0x00}, "model \"VQ-R730\""},
        {0x43, {0x57, 0x20, 0x43, 0x44, 0x1F, 'X', 0x00}, "model \"X\""},
        {0x00, {0x57, 0x20, 0x1F, 'a', 0x00}, "answer \"a\""},
        // Garbled: the two header bytes broken.
        {0x32, {'?', '?', 0x1F, 0x40, 0x00}, "unknown answer, no 0x57 0x20 header"},
        {0x32, {0x57, 0x20, 0x40, 0x41, 0x42, 0x40, 0x00}, "unknown answer, no separator"},
        {0x32, {0x00}, "unknown answer, no 0x57 0x20 header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display::AnswerDecoder decoder;
        decoder.expect(c.code);
        const auto whole = decoder.feed(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0], c.name);
        // In pieces as a UART delivers it: named once, when the closing 0x00 comes.
        std::vector<std::string> pieces;
        // The same decoder goes on without a second expect(), so the code has to stay in force
        // after an answer has been named.
        for (uint8_t b : c.bytes) {
            for (auto& name : decoder.feed(&b, 1))
                pieces.push_back(name);
            if (b != 0x00) {
                EXPECT_TRUE(decoder.incomplete());
            }
        }
        EXPECT_EQ(pieces, std::vector<std::string>{c.name});
    }
}

TEST(AnswerDecoder, ALongTextIsCutInTheNameAndAnAnswerWithoutAnEndIsNotKeptForEver)
{
    display::AnswerDecoder decoder;
    decoder.expect(0x43);
    Bytes flood = {0x57, 0x20, 0x43, 0x1F};
    // resize keeps the four header bytes and adds 2996 'F'. The name quotes the first 80 and gives
    // the full count, without header or end byte.
    flood.resize(3000, 'F');
    flood.push_back(0x00);
    const auto found = decoder.feed(flood.data(), flood.size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "model \"" + std::string(80, 'F') + "\"... (2996 bytes)");

    const Bytes noise(10000, 'x');
    // At 8192 bytes the decoder gives up and reports once. The remaining 1808 are too few for a
    // second report, which is why exactly one name is expected.
    const auto lost = decoder.feed(noise.data(), noise.size());
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], "unknown, 8192 bytes without an end");
}

} // namespace
