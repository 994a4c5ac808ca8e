// vqr-setup.exe under Wine, driven from Linux (scripts/test-windows runs it):
// its operations against vqr-sim on Wine's COM2, held to the timeline table
// that the window and the Linux vqr-setup are held to, from what vqr-sim
// received and when; the modem lines read through the Win32 calls; the log;
// the display's text in the ANSI code page; Ctrl-C.
//
// From scripts/test-windows: VQR_SETUP_EXE (the program), VQR_WINE_SIM_PORT
// (COM2's number), VQR_WINE_SIM_RECORD (vqr-sim's --record file),
// VQR_WINE_SIM_SENT (what Wine wrote to COM2's pseudo-terminal and when, as the
// modem-line library records it), and Wine's own environment (its prefix, the
// modem-line library).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/operations/operation_timelines.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/setup_exe_run.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;
using wine::WineProgram;
using wine::WithoutCr;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string SimPort()
{
    return "COM" + Env("VQR_WINE_SIM_PORT");
}

// A Linux path as Wine's Z: drive shows it.
std::string WinPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

// One run of vqr-setup.exe: its status and output lines (without the CR that
// the Windows C library puts before each LF).
struct SetupRun {
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

SetupRun RunSetup(std::vector<std::string> args)
{
    args.insert(args.begin(), Env("VQR_SETUP_EXE"));
    ChildProgram wine(WineProgram(), args);
    SetupRun run;
    run.status = wine.wait();
    for (const std::string& l : wine.outputLines())
        run.out.push_back(WithoutCr(l));
    for (const std::string& l : wine.errorLines())
        run.err.push_back(WithoutCr(l));
    return run;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

class SetupExe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Env("VQR_SETUP_EXE").empty() || Env("VQR_WINE_SIM_RECORD").empty())
            GTEST_SKIP() << "run by scripts/test-windows";
        record_.emplace(Env("VQR_WINE_SIM_RECORD"), Env("VQR_WINE_SIM_SENT"));
    }
    // What vqr-sim received since the test began.
    std::vector<wine::Received> received() const { return record_->received(); }
    std::optional<wine::RecordFrom> record_;
};

// ---- the timeline table ----

// Each pause starts once the packet before it has been written to the line, so a
// loaded machine only lengthens the gaps vqr-sim sees: the gap it records can be
// short of the pause only by how late vqr-sim itself read the byte before it.
// That lateness is measured for each pause, from when Wine's write of the byte
// returned (VQR_WINE_SIM_SENT) to when vqr-sim's read of it did, and allowed
// for; without the write record a constant stands for it (sim_record.h).

class SetupExeTimeline : public SetupExe, public ::testing::WithParamInterface<timeline::Case> {};

TEST_P(SetupExeTimeline, SendsTheTimelinesBytesAndPauses)
{
    const timeline::Case& c = GetParam();
    const SetupRun run = RunSetup(wine::CaseArguments(c, SimPort(), {"--json"}));
    ASSERT_EQ(run.status, 0) << Joined(run.err) << Joined(run.out);
    ASSERT_EQ(run.out.size(), 1u) << Joined(run.out);
    const auto json = nlohmann::json::parse(run.out[0]);
    EXPECT_EQ(json["outcome"]["result"], "succeeded");
    EXPECT_EQ(json["outcome"]["text"], c.box);
    EXPECT_EQ(json["port"], SimPort());
    // vqr-sim drives DSR: the program found it through GetCommModemStatus
    // and WaitCommEvent on the line the modem-line library serves.
    EXPECT_EQ(json["dsr"], true);
    EXPECT_EQ(json["cts"], false);
    const auto got = received();
    const std::string mismatch = record_->mismatch(c);
    EXPECT_TRUE(mismatch.empty()) << mismatch << "at exit: " << got.size() << " bytes, the last at "
                                  << (got.empty() ? 0 : got.back().us) << " us; now "
                                  << std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch()).count()
                                  << " us; later: " << received().size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Operations, SetupExeTimeline, ::testing::ValuesIn(wine::SetupCasesOnTheSimulatorsLine()),
                         [](const ::testing::TestParamInfo<timeline::Case>& info) {
                             return std::string(info.param.name);
                         });

// apply sends its set-ups' own timelines one after the other, and keeps its
// record under %ProgramData%: a re-run with the same values sends nothing.
TEST_F(SetupExe, ApplySendsEachSetUpsTimelineAndKeepsItsRecord)
{
    const std::string state = Env("WINEPREFIX") + "/drive_c/ProgramData/vqr-setup/state.json";
    ::unlink(state.c_str());
    std::vector<timeline::Case> setUps;
    for (const timeline::Case& c : wine::SetupCasesOnTheSimulatorsLine())
        if (c.page >= 0)
            setUps.push_back(c);
    ASSERT_EQ(setUps.size(), 2u);
    std::vector<std::string> args{"apply", "--port", SimPort()};
    for (const timeline::Case& c : setUps)
        args.insert(args.end(), c.cli.begin() + 1, c.cli.end());
    const SetupRun run = RunSetup(args);
    ASSERT_EQ(run.status, 0) << Joined(run.err) << Joined(run.out);
    ASSERT_EQ(run.out.size(), 2u) << Joined(run.out);
    // Each set-up's part of what the line received, held to its own timeline.
    const std::vector<wine::Received> got = received();
    const std::vector<wine::Received> written = record_->sent();
    const std::vector<wine::ExpectedByte> first = wine::Flatten(setUps[0].expected());
    ASSERT_GE(got.size(), first.size());
    const auto cut = static_cast<std::ptrdiff_t>(first.size());
    const std::vector<wine::Received> firstGot(got.begin(), got.begin() + cut);
    const std::vector<wine::Received> secondGot(got.begin() + cut, got.end());
    // The write record, cut where the far end's is; without it, or with other
    // bytes in it, the gaps are held to the constant.
    const bool writtenAsGot = written.size() == got.size();
    const std::vector<wine::Received> firstSent(written.begin(), writtenAsGot ? written.begin() + cut : written.begin());
    const std::vector<wine::Received> secondSent(writtenAsGot ? written.begin() + cut : written.begin(),
                                                 writtenAsGot ? written.end() : written.begin());
    for (size_t i = 0; i < setUps.size(); ++i) {
        EXPECT_EQ(run.out[i], setUps[i].box); // one line each
        const std::string mismatch = wine::Mismatch(i == 0 ? firstGot : secondGot,
                                                    wine::Flatten(setUps[i].expected()),
                                                    i == 0 ? firstSent : secondSent);
        EXPECT_TRUE(mismatch.empty()) << setUps[i].name << ": " << mismatch;
    }
    const nlohmann::json record = nlohmann::json::parse(wine::ReadFileText(state));
    ASSERT_EQ(record["displays"].size(), 1u) << record.dump(2);
    EXPECT_EQ(record["displays"].begin().key().rfind(SimPort(), 0), 0u) << record.dump(2);

    const size_t sent = received().size();
    const SetupRun again = RunSetup(args);
    EXPECT_EQ(again.status, 0) << Joined(again.err);
    EXPECT_NE(Joined(again.out).find("msw: unchanged, as recorded "), std::string::npos) << Joined(again.out);
    EXPECT_EQ(received().size(), sent);
}

// ---- the rest of a run on Windows ----

// The log gets its header and one line with the host's name and the local
// time with its zone; a device's name is refused before anything is sent.
TEST_F(SetupExe, LogsToARegularFileOnly)
{
    testsupport::TempDir dir;
    const SetupRun run = RunSetup({"test", "--port", SimPort(), "--quiet", "--log", WinPath(dir.file("runs.csv"))});
    ASSERT_EQ(run.status, 0) << Joined(run.err);
    // A new log starts with UTF-8's byte-order mark, for Excel; then the header.
    const std::string written = dir.read("runs.csv");
    ASSERT_TRUE(written.starts_with("\xEF\xBB\xBF")) << written;
    const std::string log = written.substr(3);
    const size_t firstEnd = log.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos) << log;
    EXPECT_EQ(log.substr(0, firstEnd), "time,host,port,device,command,values,kind,result,text");
    EXPECT_EQ(written.find("\xEF\xBB\xBF", 3), std::string::npos) << written;
    const std::string line = log.substr(firstEnd + 2);
    // 2026-12-17T11:20:03+00:00,host,COM2,\\.\COM2,test,,information,succeeded,...
    EXPECT_TRUE(line.size() > 26 && line[4] == '-' && line[10] == 'T' && (line[19] == '+' || line[19] == '-') &&
                line[22] == ':' && line[25] == ',')
        << line;
    EXPECT_NE(line.find(",COM2,"), std::string::npos) << line;
    EXPECT_NE(line.find(",test,,information,succeeded,"), std::string::npos) << line;
    EXPECT_NE(line.substr(26, 1), ",") << "no host name: " << line;
    EXPECT_TRUE(line.ends_with("\r\n")) << line;

    const size_t sent = received().size();
    const SetupRun refused = RunSetup({"test", "--port", SimPort(), "--log", "\\\\.\\COM1"});
    EXPECT_EQ(refused.status, 64);
    EXPECT_NE(Joined(refused.err).find("is no regular file"), std::string::npos) << Joined(refused.err);
    EXPECT_EQ(received().size(), sent);
}

// Beyond COM 9 a port is itself, named so on the step line, in the box's text,
// --json and the log (COM12 is the missing target here); COM 1 to COM 9 failing
// to open get the [Ports] lines, and the settings file by its full path, in the
// details.
TEST_F(SetupExe, APortBeyondCom9IsNamedAsItselfAndDetailsNameTheSettingsFile)
{
    testsupport::TempDir dir;
    dir.write("R7Custum.ini", "[LastSetting]\r\nPortNo=0\r\n");
    const std::string ini = WinPath(dir.file("R7Custum.ini"));
    const SetupRun run = RunSetup({"test", "--port", "com12", "--json", "--settings", ini, "--log",
                                   WinPath(dir.file("runs.csv"))});
    EXPECT_EQ(run.status, 2) << Joined(run.err);
    const std::string err = Joined(run.err);
    EXPECT_NE(err.find("Opening COM 12 (\\\\.\\COM12)...\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("COM 1 "), std::string::npos) << err;
    ASSERT_EQ(run.out.size(), 1u) << Joined(run.out);
    const auto json = nlohmann::json::parse(run.out[0]);
    EXPECT_EQ(json["port"], "COM12");
    EXPECT_EQ(json["device"], "\\\\.\\COM12");
    EXPECT_NE(json["outcome"]["text"].get<std::string>().find("Couldn't open COM Port #12"), std::string::npos)
        << json["outcome"]["text"];
    const std::string details = json["outcome"]["details"];
    EXPECT_NE(details.find("COM12 stands for"), std::string::npos) << details;
    EXPECT_NE(details.find("each opened by its own name"), std::string::npos) << details;
    EXPECT_EQ(details.find("COM12="), std::string::npos) << details;
    const std::string log = dir.read("runs.csv");
    EXPECT_NE(log.find(",COM12,\\\\.\\COM12,test,"), std::string::npos) << log;

    // COM 5 leads nowhere here: the lines that point it at a port Wine knows.
    const SetupRun mapped = RunSetup({"test", "--port", "COM" + Env("VQR_WINE_NO_SETTINGS_PORT"), "--json",
                                      "--settings", ini});
    EXPECT_EQ(mapped.status, 2) << Joined(mapped.err);
    ASSERT_EQ(mapped.out.size(), 1u) << Joined(mapped.out);
    const std::string mappedDetails = nlohmann::json::parse(mapped.out[0])["outcome"]["details"];
    const std::string com = "COM" + Env("VQR_WINE_NO_SETTINGS_PORT");
    EXPECT_NE(mappedDetails.find("each with the line that points " + com + " at it, to add to [Ports] in the "
                                 "settings file " + ini + ":\n"),
              std::string::npos)
        << mappedDetails;
    EXPECT_NE(mappedDetails.find("    " + com + "=COM2\n"), std::string::npos) << mappedDetails;
}

// The display's text goes out in the ANSI code page (Wine's is 1252 here): the
// euro sign is one byte, 0x80, which Latin-1 has not; a character the page
// lacks is refused before anything is sent. The arguments reach the program
// as UTF-16 whatever the page.
TEST_F(SetupExe, TakesTheAnsiCodePageForTheDisplay)
{
    const SetupRun run = RunSetup({"maker-area", "--port", SimPort(), "--serial", "SN1", "--maker", "\xE2\x82\xAC Kasse"});
    ASSERT_EQ(run.status, 0) << Joined(run.err);
    std::string bytes;
    for (const wine::Received& r : received())
        bytes += static_cast<char>(r.byte);
    EXPECT_NE(bytes.find(std::string("#1\x80 Kasse")), std::string::npos);

    const size_t sent = received().size();
    const SetupRun refused = RunSetup({"maker-area", "--port", SimPort(), "--serial", "SN1", "--maker", "\xCE\xA9"});
    EXPECT_EQ(refused.status, 64) << Joined(refused.err);
    EXPECT_EQ(received().size(), sent);
}

// Ctrl-C in the user setting mode: Wine turns the SIGINT of its process into
// the console's CTRL_C_EVENT, which the program's control handler takes; the
// set-up stops at the next command, leaves the mode and ends with 130.
TEST_F(SetupExe, CtrlCLeavesTheSettingMode)
{
    ChildProgram wine(WineProgram(), {Env("VQR_SETUP_EXE"), "msw", "--port", SimPort(), "--json"});
    ASSERT_TRUE(wine.waitForError([](const std::string& l) { return l.find("Writing memory switch 1") == 0; }, 30s));
    wine.signal(SIGINT);
    std::string notice;
    EXPECT_TRUE(wine.waitForError([&](const std::string& l) {
        notice = l;
        return l.find("Ctrl-C again") != std::string::npos;
    }, 10s));
    EXPECT_NE(notice.find("stopping after the current command"), std::string::npos) << notice;
    EXPECT_EQ(wine.wait(), 130);
    const auto out = wine.outputLines();
    ASSERT_EQ(out.size(), 1u);
    const auto json = nlohmann::json::parse(WithoutCr(out[0]));
    EXPECT_EQ(json["outcome"]["result"], "interrupted");
    EXPECT_EQ(json["exit_status"], 130);
    // The mode's exit reached the display: its bytes are the last command sent.
    std::string bytes;
    for (const wine::Received& r : received())
        bytes += static_cast<char>(r.byte);
    std::string exit;
    for (uint8_t b : timeline::UserExit().bytes)
        exit += static_cast<char>(b);
    EXPECT_NE(bytes.find(exit), std::string::npos);
}

TEST_F(SetupExe, ListsWinesPorts)
{
    const SetupRun run = RunSetup({"ports", "--json"});
    ASSERT_EQ(run.status, 0) << Joined(run.err);
    ASSERT_EQ(run.out.size(), 1u) << Joined(run.out);
    const auto json = nlohmann::json::parse(run.out[0]);
    ASSERT_EQ(json["ports"].size(), 9u);
    EXPECT_EQ(json["ports"][1]["port"], "COM2");
    EXPECT_EQ(json["ports"][1]["presence"], "present") << run.out[0];
}

} // namespace
