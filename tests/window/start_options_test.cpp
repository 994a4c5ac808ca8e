// The window program's options as each argument list gives them, and the
// usage text in both of its layouts.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/start_options.h"

namespace {

TEST(StartOptions, ReadsEachArgumentListAsTheToolMeansIt)
{
    struct Case {
        std::vector<std::string> args;
        bool help, userSettings;
        std::string error;
        std::string trace = {};
    };
    const std::string noTrace = "--trace needs a file name, or - for standard error";
    const Case cases[] = {
        {{}, false, false, ""},
        {{"--user-settings"}, false, true, ""},
        {{"--help"}, true, false, ""},
        {{"-h", "--user-settings"}, true, true, ""},
        // Windows' own way to ask for help, taken everywhere.
        {{"/?"}, true, false, ""},
        {{"/h"}, false, false, "unknown argument '/h' (see --help)"},
        {{"--user-setting"}, false, false, "unknown argument '--user-setting' (see --help)"},
        // The first unknown argument is the one named.
        {{"--user-settings", "COM1", "-x"}, false, true, "unknown argument 'COM1' (see --help)"},
        {{""}, false, false, "unknown argument '' (see --help)"},
        // The trace's file is the next argument, even one that looks like an option.
        {{"--trace", "line.txt", "--user-settings"}, false, true, "", "line.txt"},
        {{"--trace=-"}, false, false, "", "-"},
        {{"--trace", "--help"}, false, false, "", "--help"},
        {{"--trace"}, false, false, noTrace},
        {{"--trace="}, false, false, noTrace},
    };
    for (const auto& c : cases) {
        const auto got = window::ParseStartOptions(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(got.help, c.help);
        EXPECT_EQ(got.userSettings, c.userSettings);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.tracePath, c.trace);
    }
}

const window::UsageFacts Facts = {"$HOME/cfg/vqr-customize (a folder of the user's own)",
                                  "The toolkit's own options are taken as well."};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Both layouts say the same: every word of the one is in the other, in order.
TEST(StartUsage, BothLayoutsSayTheSameInOrder)
{
    auto words = [](std::string text) {
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;) {
            while (!w.empty() && (w.back() == ':' || w.back() == '.'))
                w.pop_back();
            out.push_back(w);
        }
        return out;
    };
    const std::string terminal = window::StartUsage("vqr-customize", Facts, window::UsageLayout::Terminal);
    const std::string box = window::StartUsage("vqr-customize", Facts, window::UsageLayout::Box);
    EXPECT_EQ(words(terminal), words(box));
    for (const std::string& text : {terminal, box}) {
        SCOPED_TRACE(text);
        for (const char* part : {"Usage: vqr-customize [--user-settings] [--trace FILE]", "R7Custum.ini",
                                 "$HOME/cfg/vqr-customize", "--trace FILE", "/?", "toolkit's own options"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

// A terminal's text fits 79 columns, each option's text in one column after its
// name; it ends in a line break as a printed text does.
TEST(StartUsage, TerminalLayoutFitsTheWidthInColumns)
{
    const std::string text = window::StartUsage("vqr-customize", Facts, window::UsageLayout::Terminal);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    bool inOptions = false;
    int continued = 0;
    for (const std::string& line : Lines(text)) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 79u);
        if (line.rfind("  -", 0) == 0) {
            inOptions = true;
            EXPECT_NE(line.substr(19, 1), " ");
            EXPECT_EQ(line.substr(17, 2), "  ");
        } else if (inOptions && !line.empty()) {
            ++continued;
            EXPECT_EQ(line.substr(0, 19), std::string(19, ' '));
            EXPECT_NE(line[19], ' ');
        } else {
            inOptions = false;
        }
    }
    EXPECT_GT(continued, 0); // the long options' texts went on to a second line
}

// A box wraps its own lines: a paragraph or an option is one line, none broken
// mid-sentence, and no empty line is left at the end.
TEST(StartUsage, BoxLayoutHasOneLineToAParagraphOrAnOption)
{
    const std::string text = window::StartUsage("vqr-customize", Facts, window::UsageLayout::Box);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        if (line.empty() || line.rfind("Usage:", 0) == 0)
            continue;
        EXPECT_EQ(line.back(), '.');
        EXPECT_NE(line.front(), ' ');
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "--user-settings: use $HOME/cfg/vqr-customize (a folder of the user's own) for the "
                        "settings file instead, creating it if needed."),
              lines.end());
    // Without a toolkit paragraph the text ends with the last option.
    const std::string bare = window::StartUsage("vqr-customize", {"F", ""}, window::UsageLayout::Box);
    EXPECT_EQ(Lines(bare).back(), "-h, --help, /?: show this text and exit.");
}

} // namespace
