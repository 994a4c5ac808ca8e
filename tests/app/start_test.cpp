// The tool's start: the desktop entry's command line, the user's settings
// folder and the program answering --help without a display server.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_location.h"
#include "window/start_options.h"

namespace {

namespace fs = std::filesystem;

// The launcher runs the Exec line: it must name the installed program and ask
// for the user's settings folder with an option the tool takes.
TEST(StartOptions, DesktopEntryStartsTheToolInTheUsersSettingsFolder)
{
    std::ifstream in(VQR_DESKTOP_ENTRY);
    ASSERT_TRUE(in) << VQR_DESKTOP_ENTRY;
    // An optional tells an entry with no Exec line from one whose line is empty. The search below
    // matches at position 0 only, so a TryExec line is not taken, and the last Exec line found
    // wins.
    std::optional<std::string> exec;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
    ASSERT_TRUE(exec);
    // Words part at white space alone; quotes in the Exec line would stay in the words.
    std::istringstream words(*exec);
    std::vector<std::string> args;
    for (std::string w; words >> w;)
        args.push_back(w);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "vqr-customize");
    // ParseStartOptions gets the arguments without the program's name.
    args.erase(args.begin());
    const auto options = window::ParseStartOptions(args);
    EXPECT_EQ(options.error, "");
    EXPECT_TRUE(options.userSettings);
    EXPECT_FALSE(options.help);
}

// Both values come in as arguments, so the test leaves the process environment alone. A null
// pointer stands for an unset variable, and nullopt is expected when neither value is an absolute
// path.
TEST(UserSettingsDirectory, FollowsTheXdgRules)
{
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> dir;
    };
    // Slashes at the end fold into one separator: "/srv/cfg//" gives "/srv/cfg/vqr-customize" and
    // "/" gives "/vqr-customize".
    const Case cases[] = {
        {"/srv/cfg", "/home/ann", "/srv/cfg/vqr-customize"},
        {"/srv/cfg//", "/home/ann", "/srv/cfg/vqr-customize"},
        {nullptr, "/home/ann", "/home/ann/.config/vqr-customize"},
        {"", "/home/ann/", "/home/ann/.config/vqr-customize"},
        // A relative XDG_CONFIG_HOME is invalid and ignored, not joined to the working directory.
        {"cfg", "/home/ann", "/home/ann/.config/vqr-customize"},
        {nullptr, "/", "/.config/vqr-customize"},
        {"/", nullptr, "/vqr-customize"},
        {nullptr, nullptr, std::nullopt},
        {"cfg", "", std::nullopt},
        {"", "home/ann", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(app::UserSettingsDirectory(c.xdg, c.home), c.dir);
    }
}

// The working directory belongs to the whole process, so each test must give it back.
class EnterSettingsDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the assertion below can fail, because TearDown runs even then and needs it.
        start_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "vqr-start-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's, hence the writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        // Leave the folder before it is removed; the error code keeps a failed removal from
        // throwing.
        fs::current_path(start_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The mask keeps the nine read, write and execute bits and drops set-ID and sticky bits.
    static fs::perms modeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

    fs::path start_, root_;
};

TEST_F(EnterSettingsDirectoryTest, MakesMissingFoldersForTheUserOnlyAndStartsThere)
{
    // Three levels are missing here, so the parents' modes are checked as well as the last
    // folder's.
    const fs::path dir = root_ / "home/.config/vqr-customize";
    EXPECT_EQ(app::EnterSettingsDirectory(dir.string()), std::nullopt);
    EXPECT_EQ(fs::current_path(), dir);
    for (const auto& made : {root_ / "home", root_ / "home/.config", dir})
        EXPECT_EQ(modeOf(made), fs::perms::owner_all) << made;
    // The tool opens its file by the working directory's name.
    std::ofstream("R7Custum.ini") << "[LastSetting]\nPortNo=2\n";
    EXPECT_TRUE(fs::exists(dir / "R7Custum.ini"));
}

TEST_F(EnterSettingsDirectoryTest, TakesAnExistingFolderAsItIs)
{
    const fs::path dir = root_ / "vqr-customize";
    fs::create_directory(dir);
    // Mode 0750 differs from the 0700 of a newly made folder, so a changed mode would show.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(dir / "R7Custum.ini") << "[Ports]\nCOM1=/dev/ttyUSB0\n";

    // The slash at the end must be accepted and does not appear in the resulting working
    // directory.
    EXPECT_EQ(app::EnterSettingsDirectory(dir.string() + "/"), std::nullopt);
    EXPECT_EQ(fs::current_path(), dir);
    EXPECT_EQ(modeOf(dir), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ifstream in("R7Custum.ini");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Ports]");
}

TEST_F(EnterSettingsDirectoryTest, NamesTheFolderAndTheReasonWhenItCannotBeUsed)
{
    std::ofstream(root_ / "config") << "a file where the folder should be\n";
    struct Case {
        fs::path dir;
        std::string reason;
    };
    // The first path is itself a file; the second has a file as its parent.
    const Case cases[] = {
        {root_ / "config", "Not a directory"},
        {root_ / "config/vqr-customize", "Not a directory"},
    };
    for (const auto& c : cases) {
        const auto error = app::EnterSettingsDirectory(c.dir.string());
        ASSERT_TRUE(error) << c.dir;
        EXPECT_EQ(*error, "Couldn't use the settings folder " + c.dir.string() + ": " + c.reason);
        // A refusal leaves the working directory where it was.
        EXPECT_EQ(fs::current_path(), start_);
    }
}

// Run as a user would before any display is there: --help needs no display
// server and an unknown argument is refused as bad usage.
TEST(ProgramStart, AnswersHelpWithoutADisplayAndRefusesUnknownArguments)
{
    struct Case {
        std::string args;
        int status;
        std::string output;
    };
    // The quotes keep the shell from expanding the question mark as a file pattern. Rows that must
    // get past Qt's start without a display name the offscreen platform; the help rows do not.
    const Case cases[] = {
        {"--help", 0, "--user-settings"},
        {"'/?'", 0, "--user-settings"},
        {"-platform offscreen --no-such-option", 64, "unknown argument '--no-such-option'"},
        // A trace that cannot be written is refused before the window opens.
        {"-platform offscreen --trace /nonexistent-folder/line.txt", 64,
         "--trace cannot open /nonexistent-folder/line.txt: No such file or directory"},
        {"-platform offscreen --trace /", 64, "--trace cannot open /: Is a directory"},
    };
    for (const auto& c : cases) {
        // A display or Qt platform set for the test run must not reach the child. Standard error
        // is joined in because popen reads standard output only.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= '" VQR_CUSTOMIZE_PROGRAM "' " +
                                    c.args + " 2>&1";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[512];
        // Reading to the end before pclose keeps the child from blocking on a full pipe or writing
        // to a closed one.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            text.append(buffer, n);
        // pclose gives a wait status, not an exit code; a child ended by a signal fails the
        // WIFEXITED check.
        const int status = ::pclose(out);
        SCOPED_TRACE(command + "\n" + text);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_NE(text.find(c.output), std::string::npos);
    }
}

} // namespace
