// vqr-setup's arguments: each refusal names the argument it refuses; the
// window's item texts and indices both choose a list's item.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

using cli::ParseArguments;

// One row of the refusal table: a command line without the program's name, and a piece of text the
// resulting error has to contain. Adding a refusal to the test means adding a row; the loop below
// the table needs no change.
struct Refusal {
    std::vector<std::string> args;
    // Looked up as a substring, so a row can pin a whole sentence or just the option's name. It
    // must not be empty: an empty string is found in every error, and the row would then check no
    // wording at all.
    std::string named; // the refusal names this
};

// Each row must give no invocation and an error that contains the row's text. The rows are
// independent of each other, and several stand next to their near miss: 92 characters against a
// limit of 91, index 12 where the last is 11, index 14 where the last is 13.
TEST(Arguments, EachRefusalNamesTheArgument)
{
    // Take care with the byte escapes when editing rows: a \x escape takes in every hex digit that
    // follows it. "SN\x1B@" works because '@' is no hex digit; with a letter from A to F there,
    // the escape would become a different, too large number. "SN\xE2\x98\x83" is one valid UTF-8
    // character of three bytes, refused for having no place in the display's character set, while
    // the lone \xE9 is refused for not being UTF-8.
    const Refusal cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "frobnicate"},
        // Options before the command: an unknown word there is the command.
        {{"frobnicate", "test"}, "unknown command 'frobnicate'"},
        {{"--port", "COM2", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"--code-table", "PC850", "msw"}, "--code-table is no option of msw"},
        {{"--log", "x.csv", "ports"}, "--log is no option of ports"},
        {{"--speed", "fast", "test"}, "unknown option '--speed'"},
        {{"--port", "COM2", "test", "ports"}, "unexpected argument 'ports'"},
        {{"--port"}, "--port needs a value"},
        {{"--json"}, "no command"},
        {{"apply"}, "apply names no set-up"},
        {{"apply", "--port", "COM2", "--json"}, "apply names no set-up"},
        {{"apply", "--msw", "--serial", "SN1", "--frob"}, "unknown option '--frob'"},
        {{"apply", "--maker-area"}, "--serial is needed by maker-area"},
        {{"apply", "--maker", "M"}, "--serial is needed by maker-area"},
        {{"msw", "--defaults"}, "--defaults is no option of msw"},
        {{"test", "--macro", "on"}, "--macro is no option of test"},
        {{"test", "--speed", "fast"}, "--speed"},
        {{"test", "extra"}, "extra"},
        {{"msw", "--code-table", "1"}, "--code-table is no option of msw"},
        {{"defaults", "--code-table", "12"}, "--code-table"},
        {{"defaults", "--code-table", "-1"}, "--code-table"},
        {{"defaults", "--code-table", "PC999"}, "--code-table"},
        {{"defaults", "--international", "14"}, "--international"},
        {{"defaults", "--code-table"}, "--code-table needs a value"},
        {{"maker-area"}, "--serial"},
        {{"maker-area", "--serial", std::string(92, '9')}, "--serial Serial No. is longer than 91 characters."},
        {{"maker-area", "--serial", "SN\xE2\x98\x83"}, "--serial Serial No. has a character that VQ-R can't store."},
        {{"maker-area", "--serial", "SN\xE9"}, "--serial"}, // a Latin-1 byte is no UTF-8
        {{"maker-area", "--serial", "1", "--maker", std::string(92, 'K')}, "--maker Maker Name is longer"},
        {{"test", "--port", "COM0"}, "--port"},
        {{"test", "--port", "COM10"}, "--port"},
        // Beyond COM 9 only [Ports] leads to a device on Linux.
        {{"test", "--port", "com12"}, "--port takes COM1 to COM9 on Linux (/dev/ttyS0 to /dev/ttyS8), where only "
                                      "[Ports] in the settings file maps beyond COM 9"},
        {{"test", "--port", "COM256"}, "only [Ports] in the settings file maps beyond COM 9"},
        {{"test", "--port", "COM012"}, "--port takes COM1 to COM9 or an absolute device path"},
        {{"test", "--port", "ttyUSB0"}, "--port"},
        {{"test", "--port", "dev/ttyUSB0"}, "--port"},
        {{"test", "--port", "/dev/tty\nUSB0"}, "--port"},
        {{"test", "--baud", "1234"}, "--baud"},
        {{"test", "--baud", "4"}, "--baud"}, // a rate, not the list's index
        {{"test", "--data-bits", "9"}, "--data-bits"},
        {{"test", "--parity", "mark"}, "--parity"},
        {{"test", "--stop-bits", "3"}, "--stop-bits"},
        {{"msw", "--macro", "maybe"}, "--macro"},
        {{"msw", "--emulate", "VQ-R51x"}, "--emulate"},
        {{"test", "--json=yes"}, "--json takes no value"},
        {{"ports", "--log", "x.csv"}, "--log is no option of ports"},
        {{"maker-area", "--serial", ""}, "--serial must not be empty"},
        // The window's prompt taken for text, in any case, with what was typed after it.
        {{"maker-area", "--serial", "Input Serial NumberA1234"},
         "--serial Serial No. begins with \"Input Serial Number\", the field's prompt, which is no serial number."},
        {{"maker-area", "--serial", "INPUT SERIAL NUMBER"}, "--serial Serial No. begins with"},
        // A control character would reach the display as a command of its own.
        {{"maker-area", "--serial", "SN\x1B@"}, "--serial Serial No. has a control character"},
        {{"maker-area", "--serial", "SN\x7F"}, "--serial Serial No. has a control character"},
        {{"maker-area", "--serial", "SN\r"}, "--serial Serial No. has a control character"},
        {{"maker-area", "--serial", "SN", "--model", "VQ\tR"}, "--model Model Name has a control character"},
        {{"maker-area", "--serial", "SN", "--maker", "\x01"}, "--maker Maker Name has a control character"},
        // A refusal lists what is taken.
        {{"defaults", "--code-table", "PC999"}, "PC437, Katakana, PC850, PC860, PC863, PC43, WPC1252, PC866, PC852, "
                                                "PC858, Space, or its index 0 to 11"},
        {{"defaults", "--international", "Atlantis"}, "USA, France, Germany, U.K., Denmark I, Sweden, Italy, "
                                                      "Spain I, Japan, Norway, Denmark II, Spain II, Latin America, "
                                                      "Korea, or its index 0 to 13"},
    };
    for (const Refusal& c : cases) {
        const auto parsed = ParseArguments(c.args);
        // EXPECT, not ASSERT, so that one wrongly accepted row doesn't hide the rows after it.
        // Nothing below dereferences the invocation, so going on is possible; the arguments are
        // printed because the loop has no other mark of the row.
        EXPECT_FALSE(parsed.invocation) << ::testing::PrintToString(c.args);
        EXPECT_NE(parsed.error.find(c.named), std::string::npos)
            << ::testing::PrintToString(c.args) << " gave: " << parsed.error;
    }
}

// Both lists go through the same forms: full text, short name, any letter case, index, and the
// value either as the next argument or after '='. Each row sets both options, so a mix-up between
// the two fields shows as well.
TEST(Arguments, ListItemsByTextOrIndex)
{
    // The expected numbers are positions in the lists, counted from 0. Two rows guard against a
    // loose match: "DENMARK II" has to give 10 and not 4, the place of "Denmark I", which is its
    // beginning; "Space" stands at both 10 and 11, so the text gives 10 and the second one is
    // reached by its index.
    struct Case {
        std::vector<std::string> args;
        int codeTable;
        int international;
    } cases[] = {
        {{"defaults", "--code-table", "PC866 (Cyrillic #2)", "--international", "Germany"}, 7, 2},
        {{"defaults", "--code-table=7", "--international=2"}, 7, 2},
        {{"defaults", "--code-table", "Space", "--international", "Korea"}, 10, 13}, // the first of two
        {{"defaults", "--code-table", "11", "--international", "0"}, 11, 0},
        // Without regard to case, and by the short name before the bracket.
        {{"defaults", "--code-table", "pc850", "--international", "germany"}, 2, 2},
        {{"defaults", "--code-table", "PC850", "--international", "DENMARK II"}, 2, 10},
        {{"defaults", "--code-table", "pc866 (cyrillic #2)", "--international", "u.k."}, 7, 3},
        {{"defaults", "--code-table", "wpc1252", "--international", "latin america"}, 6, 12},
        {{"defaults", "--code-table", "PC863", "--international", "Spain I"}, 4, 7},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseArguments(c.args);
        // ASSERT here, since the next lines dereference the invocation. It leaves the whole test
        // at the first row that fails to parse, so later rows are then not tried.
        ASSERT_TRUE(parsed.invocation) << parsed.error;
        EXPECT_EQ(parsed.invocation->codeTable, c.codeTable);
        EXPECT_EQ(parsed.invocation->international, c.international);
    }
}

TEST(Arguments, PortsLineParametersAndFields)
{
    // One command line with a value for each line parameter. The port name and the parity are
    // written in other letter cases than "COM3" and "even" to show that case doesn't matter. The
    // serial number ends in an e with an acute accent as UTF-8, the two bytes C3 A9, which must
    // arrive as the single byte E9.
    auto parsed = ParseArguments({"maker-area", "--port", "com3", "--baud", "19200", "--data-bits", "7", "--parity",
                                  "Even", "--stop-bits", "1.5", "--serial", "SN \xC3\xA9", "--json"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    // Refers into parsed, which is assigned again further down; use inv for this first command
    // line and parsed.invocation for the later ones.
    const cli::Invocation& inv = *parsed.invocation;
    EXPECT_EQ(inv.portNo, 3);
    EXPECT_EQ(inv.bitRate, 19200);
    EXPECT_EQ(inv.dataBits, 7);
    EXPECT_EQ(inv.parity, cpbEven);
    EXPECT_EQ(inv.stopBits, csb1p5);
    EXPECT_EQ(inv.serialNumber, "SN \xE9"); // stored as the display's single byte
    EXPECT_TRUE(inv.json);

    // A value that is an absolute path goes to devicePath unchanged, capitals included, and leaves
    // the port number unset, so that whoever opens the port has one source to go by.
    parsed = ParseArguments({"test", "--port", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"});
    ASSERT_TRUE(parsed.invocation);
    EXPECT_EQ(parsed.invocation->devicePath, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    EXPECT_FALSE(parsed.invocation->portNo);

    parsed = ParseArguments({"msw", "--emulate", "off", "--macro", "on"});
    ASSERT_TRUE(parsed.invocation);
    // "off" has to arrive as a given value equal to false. That is a different result from an
    // option left out, such as the power-on status below, which must read as unset.
    EXPECT_EQ(parsed.invocation->emulate41x, false);
    EXPECT_EQ(parsed.invocation->macro, true);
    EXPECT_FALSE(parsed.invocation->powerOnStatus); // not given: the settings decide
}

// The last of a repeated option counts, whichever form each one has.
TEST(Arguments, TheLastOfARepeatedOptionCounts)
{
    // A port number and a device path land in different fields, so the later option must also
    // clear what the earlier one set. Both orders are tried, because each direction clears a
    // different field; without the clearing, both fields would be set at once.
    auto parsed = ParseArguments({"test", "--port", "/dev/ttyUSB0", "--port", "COM2"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->portNo, 2);
    EXPECT_FALSE(parsed.invocation->devicePath);

    parsed = ParseArguments({"test", "--port", "COM2", "--port", "/dev/ttyUSB0"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_FALSE(parsed.invocation->portNo);
    EXPECT_EQ(parsed.invocation->devicePath, "/dev/ttyUSB0");

    // The same rule for options whose forms differ: "list" followed by 3 withdraws the request for
    // the list, index 1 followed by "=Japan" ends at 8, and --change undoes --factory, both of
    // which write factorySetting.
    parsed = ParseArguments({"defaults", "--code-table", "list", "--code-table", "3", "--international", "1",
                             "--international=Japan", "--factory", "--change", "--baud", "2400", "--baud", "19200"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_FALSE(parsed.invocation->listCodeTables);
    EXPECT_EQ(parsed.invocation->codeTable, 3);
    EXPECT_EQ(parsed.invocation->international, 8);
    EXPECT_EQ(parsed.invocation->factorySetting, false);
    EXPECT_EQ(parsed.invocation->bitRate, 19200);

    // Free text is replaced too, not joined: "A" then "B" gives "B".
    parsed = ParseArguments({"maker-area", "--serial", "A", "--serial", "B", "--log", "a.csv", "--log", "b.csv"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->serialNumber, "B");
    EXPECT_EQ(parsed.invocation->logPath, "b.csv");
}

// Options may come before the command, after it or both; an option's value is
// never taken for the command, even when it reads like one.
TEST(Arguments, OptionsBeforeOrAfterTheCommand)
{
    // Each row carries its own check, as the rows look at different fields. An empty command is
    // the expected result for --help, which is accepted without one.
    struct Case {
        std::vector<std::string> args;
        std::string command;
        // Called after the invocation is known to exist. A failure inside is reported at the line
        // of the row's own lambda, which tells the row.
        std::function<void(const cli::Invocation&)> check;
    } cases[] = {
        {{"--port", "COM2", "test"}, "test", [](const cli::Invocation& inv) { EXPECT_EQ(inv.portNo, 2); }},
        {{"--settings", "F", "ports"}, "ports",
         [](const cli::Invocation& inv) { EXPECT_EQ(inv.settingsPath, "F"); }},
        {{"--trace", "-", "test"}, "test", [](const cli::Invocation& inv) { EXPECT_EQ(inv.tracePath, "-"); }},
        {{"--json", "--port", "/dev/ttyUSB0", "msw", "--macro", "on"}, "msw",
         [](const cli::Invocation& inv) {
             EXPECT_TRUE(inv.json);
             EXPECT_EQ(inv.devicePath, "/dev/ttyUSB0");
             EXPECT_EQ(inv.macro, true);
         }},
        {{"--serial", "test", "maker-area"}, "maker-area",
         [](const cli::Invocation& inv) { EXPECT_EQ(inv.serialNumber, "test"); }},
        {{"--code-table", "list", "defaults"}, "defaults",
         [](const cli::Invocation& inv) { EXPECT_TRUE(inv.listCodeTables); }},
        // The last counts across both sides of the command.
        {{"--baud", "2400", "test", "--baud", "19200"}, "test",
         [](const cli::Invocation& inv) { EXPECT_EQ(inv.bitRate, 19200); }},
        {{"-q", "--port=COM3", "defaults", "--factory"}, "defaults",
         [](const cli::Invocation& inv) {
             EXPECT_TRUE(inv.quiet);
             EXPECT_EQ(inv.portNo, 3);
             EXPECT_EQ(inv.factorySetting, true);
         }},
        {{"--help"}, "", [](const cli::Invocation& inv) { EXPECT_TRUE(inv.help); }},
    };
    for (const Case& c : cases) {
        // In the row "--serial test maker-area", taking "test" for the command would leave
        // "maker-area" as an unexpected argument and the parse would fail; the value has to be
        // used up by its option first.
        const auto parsed = ParseArguments(c.args);
        ASSERT_TRUE(parsed.invocation) << ::testing::PrintToString(c.args) << " gave: " << parsed.error;
        EXPECT_EQ(parsed.invocation->command, c.command) << ::testing::PrintToString(c.args);
        c.check(*parsed.invocation);
    }
}

// apply runs each set-up that a given option belongs to, in page order; the
// line options name none.
TEST(Arguments, ApplyRunsTheSetUpsItsOptionsBelongTo)
{
    using Names = std::vector<std::string>;
    // The expected names are in page order, not in the order given: the row that starts with
    // --maker-area, then --emulate, then --code-table still yields defaults, msw, maker-area. Two
    // options of one set-up, --factory and --defaults, yield its name once. A set-up command by
    // itself yields its own name, and test yields an empty list.
    const std::pair<std::vector<std::string>, Names> cases[] = {
        {{"apply", "--msw"}, {"msw"}},
        {{"apply", "--macro", "on", "--port", "COM2", "--baud", "2400"}, {"msw"}},
        {{"apply", "--serial", "SN1", "--no-init"}, {"defaults", "maker-area"}},
        {{"--maker-area", "--serial", "S", "--emulate", "off", "apply", "--code-table", "PC850"},
         {"defaults", "msw", "maker-area"}},
        {{"apply", "--factory", "--defaults"}, {"defaults"}},
        {{"msw", "--macro", "on"}, {"msw"}},
        {{"test"}, {}},
    };
    for (const auto& [args, names] : cases) {
        const auto parsed = ParseArguments(args);
        ASSERT_TRUE(parsed.invocation) << ::testing::PrintToString(args) << " gave: " << parsed.error;
        EXPECT_EQ(cli::SetUpsOf(*parsed.invocation), names) << ::testing::PrintToString(args);
    }
    // Besides choosing the set-ups, apply has to keep the values: options of three different
    // set-ups on one line each fill the same field as under their own command.
    const auto parsed = ParseArguments({"apply", "--macro", "on", "--international", "Japan", "--serial", "SN1"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->macro, true);
    EXPECT_EQ(parsed.invocation->international, 8);
    EXPECT_EQ(parsed.invocation->serialNumber, "SN1");
}

TEST(Arguments, ListsVersionAndQuiet)
{
    auto parsed = ParseArguments({"defaults", "--code-table", "LIST"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_TRUE(parsed.invocation->listCodeTables);
    const std::string tables = cli::CodeTableList();
    // The first 34 characters are the entire first line with its line break, which pins the
    // layout: the index padded to two places, two spaces, then the item's full text.
    EXPECT_EQ(tables.substr(0, 34), " 0  PC437 (USA : Standard Europe)\n");
    EXPECT_NE(tables.find(" 2  PC850 (Multilingual)\n"), std::string::npos) << tables;
    // The second of the two items named Space; the printed list must show it, as its index is the
    // one way to choose it.
    EXPECT_NE(tables.find("11  Space\n"), std::string::npos) << tables;
    EXPECT_NE(cli::InternationalList().find("13  Korea\n"), std::string::npos);

    parsed = ParseArguments({"--version"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_TRUE(parsed.invocation->version);
    // rfind with start 0 can match at the very beginning and nowhere else, so this tests the
    // prefix. What follows "1." is left open, and a new minor version doesn't break the test.
    EXPECT_EQ(cli::VersionText().rfind("vqr-setup 1.", 0), 0u);

    parsed = ParseArguments({"msw", "-q"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_TRUE(parsed.invocation->quiet);
}

} // namespace
