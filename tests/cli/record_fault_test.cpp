// The record under the faults a fleet meets, with vqr-setup itself against
// vqr-sim: a run killed inside a set-up (between two commands, inside a pause),
// a second Ctrl-C, a record that cannot be written (before a set-up or at its
// end), no place for one, and files at the record's place that are no record.
// Each case looks at the record's bytes, what the display received (vqr-sim's
// log), the exit status and --json.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/output_schema.h"
#include "tests/cli/simulator_child.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProgram;
using testsupport::Simulator;
using Args = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Has(l, part); });
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// vqr-setup with these arguments; its --json object (null when it printed none),
// held to the schema.
json ObjectOf(ChildProgram& run)
{
    const std::vector<std::string> out = run.outputLines();
    if (out.empty())
        return nullptr;
    EXPECT_EQ(out.size(), 1u) << Joined(out);
    if (!json::accept(out[0])) {
        ADD_FAILURE() << "no JSON: " << out[0];
        return nullptr;
    }
    const json object = json::parse(out[0]);
    EXPECT_EQ(testsupport::Schema().check(object), "") << out[0];
    return object;
}

// The set-ups of the one display a record has, by name: "begun" or the values' code table, macro and serial.
json SetUpsOf(const std::string& recordText)
{
    if (!json::accept(recordText))
        return "(no JSON: " + recordText + ")";
    const json record = json::parse(recordText);
    if (record["displays"].size() != 1)
        return "(displays: " + record["displays"].dump() + ")";
    return record["displays"].begin().value()["set_ups"];
}

const Args OldValues{"apply", "--code-table", "PC850", "--macro", "off", "--maker-area", "--serial", "SN1"};
const Args NewValues{"apply", "--code-table", "PC858", "--macro", "on", "--maker-area", "--serial", "SN2"};

// A run ended where it stood, the record saying macro off before it.
struct StopCase {
    const char* name;
    const char* stepShown; // the simulator's log line the stop waits for
    bool secondCtrlC;      // else kill -9
    const char* begun;     // the set-up the record must keep as begun
    std::vector<std::string> stored; // the set-ups whose new values the run stored before
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class AStopNoProgramCatches : public ::testing::TestWithParam<StopCase> {};

TEST_P(AStopNoProgramCatches, LeavesTheSetUpUnderWayNotKnown)
{
    const StopCase& c = GetParam();
    Simulator sim;
    testsupport::TempDir dir;
    const std::string state = dir.file("state.json");
    const auto with = [&](Args args) {
        args.insert(args.end(), {"--port", sim.device(), "--state", state});
        return args;
    };
    {
        ChildProgram first(VQR_SETUP_PROGRAM, with(OldValues));
        ASSERT_EQ(first.wait(), 0);
    }
    const size_t before = sim.lines().size();
    Args args = with(NewValues);
    args.push_back("--json");
    ChildProgram run(VQR_SETUP_PROGRAM, args);
    ASSERT_TRUE(sim.sawAt(c.stepShown, before)) << c.stepShown;
    if (c.secondCtrlC) {
        run.signal(SIGINT);
        ASSERT_TRUE(run.waitForError([](const std::string& l) { return Has(l, "Ctrl-C again"); }));
        run.signal(SIGINT);
        EXPECT_EQ(run.wait(), 130);
    } else {
        run.signal(SIGKILL);
        EXPECT_EQ(run.wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(sim.letGoOfTheLine());

    // The record: whole, the set-up under way begun with the values it was sending, by this run.
    const json setUps = SetUpsOf(dir.read("state.json"));
    ASSERT_TRUE(setUps.is_object()) << setUps.dump();
    ASSERT_TRUE(setUps.contains(c.begun) && setUps[c.begun].contains("begun")) << setUps.dump(2);
    const json& begun = setUps[c.begun]["begun"];
    EXPECT_EQ(begun["pid"], run.pid());
    const json expected = {{"defaults", {{"code-table", "9"}}}, {"msw", {{"macro", "on"}}},
                           {"maker-area", {{"serial", "SN2"}}}};
    for (const auto& [name, values] : expected.items()) {
        const bool isNew = name == c.begun || std::count(c.stored.begin(), c.stored.end(), name) > 0;
        const json& entry = name == c.begun ? begun : setUps[name];
        for (const auto& [value, now] : values.items())
            EXPECT_EQ(entry["values"][value] == now, isNew) << name << ": " << entry.dump();
    }

    // What a script is told: nothing after kill -9; after a second Ctrl-C the run's object so far.
    const json object = ObjectOf(run);
    if (!c.secondCtrlC) {
        EXPECT_TRUE(object.is_null()) << object.dump();
    } else {
        ASSERT_TRUE(object.is_object());
        EXPECT_EQ(object["exit_status"], 130);
        EXPECT_EQ(object["record"], "not written");
        EXPECT_TRUE(Has(object.value("record_error", ""), "as begun")) << object.dump();
        for (const json& op : object["operations"]) {
            const std::string name = op["name"];
            if (name == c.begun) {
                EXPECT_EQ(op["status"], "failed");
                EXPECT_EQ(op["outcome"]["result"], "interrupted");
                EXPECT_EQ(op["exit_status"], 130);
            }
        }
        // Ended at once: the display was left in user setting mode.
        const std::vector<std::string> received = sim.receivedUntilMark(before);
        EXPECT_TRUE(AnyHas(received, "user setting mode entered")) << Joined(received);
        EXPECT_FALSE(AnyHas(received, "user setting mode left")) << Joined(received);
    }

    // Every later run takes it as not known.
    ChildProgram status(VQR_SETUP_PROGRAM, {"status", "--state", state});
    EXPECT_EQ(status.wait(), 0);
    EXPECT_TRUE(AnyHas(status.outputLines(), std::string(c.begun) + ": interrupted at ")) << Joined(status.outputLines());
    ChildProgram check(VQR_SETUP_PROGRAM, with({"apply", "--check", "--code-table", "PC858", "--macro", "on",
                                                "--maker-area", "--serial", "SN2"}));
    EXPECT_EQ(check.wait(), 0);
    EXPECT_TRUE(AnyHas(check.outputLines(), std::string(c.begun) + ": would apply (interrupted)"))
        << Joined(check.outputLines());

    // The next run sends it again, and only what the record does not have.
    const size_t rerunFrom = sim.lines().size();
    ChildProgram again(VQR_SETUP_PROGRAM, with(NewValues));
    EXPECT_EQ(again.wait(), 0);
    for (const std::string& name : c.stored)
        EXPECT_TRUE(AnyHas(again.outputLines(), name + ": unchanged, as recorded")) << Joined(again.outputLines());
    const std::vector<std::string> resent = sim.receivedUntilMark(rerunFrom);
    const std::map<std::string, std::string> marks{{"defaults", "code table 19"},
                                                   {"msw", "MSW5 pattern"},
                                                   {"maker-area", "factory mode left"}};
    EXPECT_TRUE(AnyHas(resent, marks.at(c.begun))) << Joined(resent);
    const json after = SetUpsOf(dir.read("state.json"));
    for (const auto& [name, entry] : after.items())
        EXPECT_FALSE(entry.contains("begun")) << name << ": " << entry.dump();
    EXPECT_EQ(after["msw"]["values"]["macro"], "on");
}

INSTANTIATE_TEST_SUITE_P(
    Stops, AStopNoProgramCatches,
    ::testing::Values(StopCase{"KillBetweenTwoCommandsOfDefaults", "ESC t: code table 19", false, "defaults", {}},
                      StopCase{"KillInsideThePauseAfterMemorySwitch5", "MSW5 pattern", false, "msw", {"defaults"}},
                      StopCase{"KillInFactoryMode", "factory mode entered", false, "maker-area", {"defaults", "msw"}},
                      StopCase{"SecondCtrlCInUserSettingMode", "user setting mode entered", true, "msw",
                               {"defaults"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitizer = true;
#else
constexpr bool ThreadSanitizer = false;
#endif

// A tmpfs of this many bytes mounted on the folder, for root; false where it cannot be mounted.
bool MountTmpfs(const std::string& folder, const char* options)
{
    return ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
}

// Fills the file system of folder until a write fails.
void Fill(const std::string& folder)
{
    FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    if (!f)
        return;
    static const char block[1024] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

// A folder whose files cannot be written: read-only for a plain user; for
// root, who passes permissions, a read-only tmpfs on it. Empty when neither can be had.
std::string Unwritable(const testsupport::TempDir& dir)
{
    const std::string folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    if (::geteuid() == 0)
        return MountTmpfs(folder, "ro,size=64k") ? folder : std::string();
    ::chmod(folder.c_str(), 0555);
    return folder;
}

void Unmount(const std::string& folder)
{
    if (::geteuid() == 0)
        ::umount2(folder.c_str(), MNT_DETACH);
    ::chmod(folder.c_str(), 0755);
}

// What a case mounted or locked is let go, however it ends.
struct Cleanup {
    const testsupport::TempDir& dir;
    ~Cleanup()
    {
        for (const char* folder : {"locked", "full", "record"})
            if (std::filesystem::exists(dir.file(folder)))
                Unmount(dir.file(folder));
    }
};

// A record that cannot be written before the set-up: nothing is sent, 73
// names the file and why, and nothing is left behind.
struct UnwritableCase {
    const char* name;
    // Makes the record's place, or says why the case cannot be had here (skip).
    std::function<std::string(const testsupport::TempDir&, std::string& skip)> place;
    std::vector<std::string> wrapper; // the command vqr-setup runs under
    const char* reason;               // in the error
};

void PrintTo(const UnwritableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ARecordThatCannotBeWritten : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(ARecordThatCannotBeWritten, SendsNothingAndExits73)
{
    const UnwritableCase& c = GetParam();
    Simulator sim;
    testsupport::TempDir dir;
    const Cleanup cleanup{dir};
    std::string skip;
    const std::string state = c.place(dir, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    Args args = c.wrapper;
    args.insert(args.end(), {VQR_SETUP_PROGRAM, "apply", "--port", sim.device(), "--code-table", "PC858", "--json"});
    if (!state.empty())
        args.insert(args.end(), {"--state", state});
    ChildProgram run(args[0], {args.begin() + 1, args.end()});
    EXPECT_EQ(run.wait(), 73);
    const json object = ObjectOf(run);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["exit_status"], 73);
    EXPECT_EQ(object["record"], "not written");
    const std::string error = object.value("record_error", object.value("error", std::string()));
    EXPECT_TRUE(Has(error, c.reason)) << error;
    if (!state.empty()) {
        EXPECT_TRUE(Has(error, state)) << error;
    }
    if (object.contains("operations")) {
        EXPECT_EQ(object["operations"][0]["status"], "not run");
    }
    EXPECT_TRUE(AnyHas(run.errorLines(), "nothing was sent")) << Joined(run.errorLines());
    EXPECT_EQ(sim.receivedUntilMark(sim.start()), std::vector<std::string>{});
    if (!state.empty()) {
        EXPECT_FALSE(std::filesystem::exists(state));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ARecordThatCannotBeWritten,
    ::testing::Values(
        UnwritableCase{"AReadOnlyFolder",
                       [](const testsupport::TempDir& dir, std::string& skip) {
                           const std::string folder = Unwritable(dir);
                           if (folder.empty())
                               skip = "root passes permissions, and no read-only tmpfs could be mounted";
                           return folder + "/state.json";
                       },
                       {},
                       ::geteuid() == 0 ? "Read-only file system" : "Permission denied"},
        UnwritableCase{"AFullDisk",
                       [](const testsupport::TempDir& dir, std::string& skip) {
                           const std::string folder = dir.file("full");
                           std::filesystem::create_directory(folder);
                           if (!MountTmpfs(folder, "size=8k")) {
                               skip = "a tmpfs can be mounted only by root";
                               return std::string();
                           }
                           Fill(folder);
                           return folder + "/state.json";
                       },
                       {},
                       "No space left on device"},
        UnwritableCase{"AFileSizeLimit",
                       [](const testsupport::TempDir& dir, std::string& skip) {
                           if (ThreadSanitizer)
                               skip = "ThreadSanitizer's runtime writes a file of its own before main";
                           return dir.file("state.json");
                       },
                       {"/bin/sh", "-c", "ulimit -f 0 && exec \"$@\"", "sh"},
                       "File too large"},
        UnwritableCase{"NoHome",
                       [](const testsupport::TempDir&, std::string& skip) {
                           if (::geteuid() == 0)
                               skip = "root's record lives in /var/lib, whatever HOME says";
                           return std::string();
                       },
                       {"/usr/bin/env", "-u", "HOME", "-u", "XDG_STATE_HOME"},
                       "HOME is not set"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// The display took the set-up, but its end cannot be written: the record keeps
// it as begun and the run exits 73; the next run, with a record it can write,
// sends it again.
TEST(ARecordThatCannotBeWritten, AtTheSetUpsEndKeepsItBegun)
{
    Simulator sim;
    testsupport::TempDir dir;
    const Cleanup cleanup{dir};
    const std::string folder = dir.file("record");
    std::filesystem::create_directory(folder);
    const bool root = ::geteuid() == 0;
    if (root && !MountTmpfs(folder, "size=64k"))
        GTEST_SKIP() << "no tmpfs could be mounted to fill";
    const std::string state = folder + "/state.json";
    ChildProgram run(VQR_SETUP_PROGRAM,
                     {"apply", "--port", sim.device(), "--state", state, "--macro", "on", "--json"});
    ASSERT_TRUE(sim.saw("MSW5 pattern"));
    const std::string begun = dir.read("record/state.json");
    if (root)
        Fill(folder);
    else
        ::chmod(folder.c_str(), 0555);
    const int status = run.wait();
    const std::string kept = dir.read("record/state.json");
    Unmount(folder);
    EXPECT_EQ(status, 73);
    EXPECT_TRUE(sim.saw("user setting mode left"));
    EXPECT_EQ(kept, begun);
    EXPECT_TRUE(SetUpsOf(kept)["msw"].contains("begun")) << kept;
    const json object = ObjectOf(run);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["exit_status"], 73);
    EXPECT_EQ(object["changed"], true);
    EXPECT_EQ(object["operations"][0]["status"], "applied");
    EXPECT_EQ(object["record"], "not written");
    EXPECT_TRUE(Has(object.value("record_error", ""), state)) << object.dump();
    EXPECT_TRUE(AnyHas(run.errorLines(), "the next run sends it again")) << Joined(run.errorLines());

    if (root) {
        ASSERT_TRUE(MountTmpfs(folder, "size=64k"));
    }
    dir.write("record/state.json", kept);
    const size_t from = sim.lines().size();
    ChildProgram again(VQR_SETUP_PROGRAM, {"apply", "--port", sim.device(), "--state", state, "--macro", "on"});
    EXPECT_EQ(again.wait(), 0);
    EXPECT_TRUE(AnyHas(sim.receivedUntilMark(from), "MSW5 pattern"));
    EXPECT_FALSE(SetUpsOf(dir.read("record/state.json"))["msw"].contains("begun"));
    Unmount(folder);
}

// Files at the record's place that are no record: refused with 64 before a
// port opens, and left byte for byte as they were.
struct ForeignCase {
    const char* name;
    // Makes the file (in dir) and returns the path given to --state.
    std::function<std::string(const testsupport::TempDir&)> make;
    const char* said; // in the refusal
};

void PrintTo(const ForeignCase& c, std::ostream* os)
{
    *os << c.name;
}

class AFileThatIsNoRecord : public ::testing::TestWithParam<ForeignCase> {};

const char* const Settings = "[Communication]\r\nPortNo=0\r\n";

TEST_P(AFileThatIsNoRecord, IsRefusedAndLeftAsItIs)
{
    const ForeignCase& c = GetParam();
    Simulator sim;
    testsupport::TempDir dir;
    dir.write("R7Custum.ini", Settings);
    const std::string state = c.make(dir);
    struct stat before {};
    ASSERT_EQ(::lstat(state.c_str(), &before), 0);
    const std::string bytes = S_ISREG(before.st_mode) || S_ISLNK(before.st_mode) ? dir.read(state.substr(dir.path().size() + 1)) : "";
    for (const std::string command : {"apply", "status"}) {
        SCOPED_TRACE(command);
        Args args{command, "--state", state, "--json", "--settings", dir.file("R7Custum.ini")};
        if (command == "apply")
            args.insert(args.end(), {"--port", sim.device(), "--code-table", "PC858"});
        ChildProgram run(VQR_SETUP_PROGRAM, args);
        EXPECT_EQ(run.wait(), 64);
        const json object = ObjectOf(run);
        ASSERT_TRUE(object.is_object());
        EXPECT_EQ(object["exit_status"], 64);
        EXPECT_TRUE(Has(object.value("error", ""), state) && Has(object.value("error", ""), c.said)) << object.dump();
    }
    EXPECT_EQ(sim.receivedUntilMark(sim.start()), std::vector<std::string>{});
    struct stat after {};
    ASSERT_EQ(::lstat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode) || S_ISLNK(before.st_mode)) {
        EXPECT_EQ(dir.read(state.substr(dir.path().size() + 1)), bytes);
    }
    EXPECT_EQ(dir.read("R7Custum.ini"), Settings);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(Has(entry.path().filename().string(), ".damaged-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Files, AFileThatIsNoRecord,
    ::testing::Values(
        ForeignCase{"AProductionLog",
                    [](const testsupport::TempDir& dir) {
                        dir.write("production.csv", "time,host,port\r\n2027-01-05T02:00:00+00:00,till1,COM1\r\n");
                        return dir.file("production.csv");
                    },
                    "is no record"},
        ForeignCase{"TheSettingsFile", [](const testsupport::TempDir& dir) { return dir.file("R7Custum.ini"); },
                    "is the settings file"},
        ForeignCase{"ALinkToTheSettingsFile",
                    [](const testsupport::TempDir& dir) {
                        std::filesystem::create_symlink("R7Custum.ini", dir.file("state.json"));
                        return dir.file("state.json");
                    },
                    "is the settings file"},
        ForeignCase{"ALinkToACopyOfPasswd",
                    [](const testsupport::TempDir& dir) {
                        dir.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
                        std::filesystem::create_symlink(dir.file("passwd"), dir.file("state.json"));
                        return dir.file("state.json");
                    },
                    "is no record"},
        ForeignCase{"AnotherProgramsJson",
                    [](const testsupport::TempDir& dir) {
                        dir.write("state.json", "[1, 2, 3]\n");
                        return dir.file("state.json");
                    },
                    "is no record"},
        ForeignCase{"ANewerRecord",
                    [](const testsupport::TempDir& dir) {
                        dir.write("state.json", "{\"schema_version\": 2, \"displays\": {}}\n");
                        return dir.file("state.json");
                    },
                    "is no record"},
        ForeignCase{"AFifo",
                    [](const testsupport::TempDir& dir) {
                        ::mkfifo(dir.file("fifo").c_str(), 0600);
                        return dir.file("fifo");
                    },
                    "is no regular file"},
        ForeignCase{"ALinkToADevice",
                    [](const testsupport::TempDir& dir) {
                        std::filesystem::create_symlink("/dev/null", dir.file("nulldev"));
                        return dir.file("nulldev");
                    },
                    "is no regular file"},
        ForeignCase{"AFolder",
                    [](const testsupport::TempDir& dir) {
                        std::filesystem::create_directory(dir.file("state.json"));
                        return dir.file("state.json");
                    },
                    "is no regular file"}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

// A record cut short, with other displays' entries in it: kept whole beside it
// before the new one is written, and the warning names the copy.
TEST(ADamagedRecord, IsKeptBesideItBeforeANewOneIsWritten)
{
    Simulator sim;
    testsupport::TempDir dir;
    const std::string state = dir.file("state.json");
    const std::string others =
        "{\n  \"schema_version\": 1,\n  \"displays\": {\n"
        "    \"/dev/serial/by-id/usb-FTDI_A1-if00-port0\": {\"device\":\"/dev/ttyUSB0\",\"set_ups\":{\n"
        "      \"msw\": {\"values\":{\"macro\":\"on\"},\"line\":{\"baud\":\"9600\"},\"time\":\"t\",\"version\":\"1.0\"}\n"
        "    }},\n"
        "    \"/dev/serial/by-id/usb-FTDI_B2-if00-port0\": {\"device\":\"/dev/ttyUSB1\",\"set_ups\":{\n"
        "      \"msw\": {\"values\":{\"macro\":\"off\"},\"line\":{\"baud\":\"9600\"},\"time\":\"t\",\"version\":\"1.0\"}\n"
        "    }}\n  }\n}\n";
    const std::string truncated = others.substr(0, others.size() / 2);
    dir.write("state.json", truncated);

    ChildProgram status(VQR_SETUP_PROGRAM, {"status", "--state", state, "--json"});
    EXPECT_EQ(status.wait(), 0);
    const json said = ObjectOf(status);
    EXPECT_EQ(said["record"], "damaged");
    EXPECT_EQ(dir.read("state.json"), truncated);

    ChildProgram run(VQR_SETUP_PROGRAM,
                     {"apply", "--port", sim.device(), "--state", state, "--code-table", "PC858", "--json"});
    EXPECT_EQ(run.wait(), 0);
    const json object = ObjectOf(run);
    EXPECT_EQ(object["record"], "written");
    EXPECT_EQ(object["operations"][0]["status"], "applied");
    EXPECT_TRUE(AnyHas(sim.receivedUntilMark(sim.start()), "code table 19"));
    std::string copy;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (Has(entry.path().filename().string(), "state.json.damaged-"))
            copy = entry.path().string();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(dir.read(std::filesystem::path(copy).filename().string()), truncated);
    EXPECT_TRUE(AnyHas(run.errorLines(), "it is kept as " + copy)) << Joined(run.errorLines());
    const json setUps = SetUpsOf(dir.read("state.json"));
    EXPECT_EQ(setUps["defaults"]["values"]["code-table"], "9") << setUps.dump();
}

} // namespace
