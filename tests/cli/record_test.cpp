// The record of what each display was last set to, against the display
// simulator in process: what apply leaves out, what each run writes and takes
// out, --force, --check, a damaged file, and the file's own form.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_reader.h"
#include "cli/setup_program.h"
#include "cli/state_record.h"
#include "display/command_decoder.h"
#include "display/display_keys.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"
#include "tests/support/temp_dir.h"

namespace {

// What shows that a set-up reached the display: a command only it sends.
const std::map<std::string, sim::Cmd> Marks = {
    {"defaults", sim::Cmd::InitArea}, {"msw", sim::Cmd::UserModeEntry}, {"maker-area", sim::Cmd::FactoryModeEntry}};

// One run of the program and what must be true after it. The steps of a case share one display and
// one state file, so each starts from what the step before left behind.
struct Step {
    std::vector<std::string> args; // the record's --state is added
    int status;
    std::vector<std::string> sent;     // the set-ups that reached the display, in order
    std::vector<std::string> recorded; // the record's set-ups for the display afterwards
    std::string out = {};              // a part of standard output
    // Before the run: the display stops answering, the record file is
    // overwritten with this, or the run is stopped at this boundary.
    bool displayAway = false;
    // Null leaves the record file as the last step left it. A string replaces the whole file and
    // also turns on the check that a copy with these bytes was kept.
    const char* damage = nullptr;
    // 0 never stops the run. With 4, the first three times the program asks whether to stop it
    // hears no, and from the fourth on yes.
    int stopAt = 0;
};

struct RecordCase {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure, not a dump of
// the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

using Args = std::vector<std::string>;
// The usual starting point: it names both set-ups, so a repeat of it sends nothing when the record
// holds both with the same values.
const Args Both{"apply", "--defaults", "--maker-area", "--serial", "SN1"};

// Each step's braces follow the order of Step's fields, and trailing fields left out keep their
// defaults. In the case that changes one set-up, going from SN1 to SN2 sends only maker-area.
// PC858 then sends only defaults, though --serial SN2 is given again, and the record still names
// both set-ups.
const RecordCase RecordCases[] = {
    {"AFirstRunSendsAndRecordsEverySetUp", {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}}}},
    {"AReRunSendsNothingAndOpensNoPort",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      {Both, 0, {}, {"defaults", "maker-area"}, "defaults: unchanged, as recorded 20"}}},
    {"AChangeOfOneSetUpSendsOnlyThatOne",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      {{"apply", "--defaults", "--maker-area", "--serial", "SN2"}, 0, {"maker-area"}, {"defaults", "maker-area"}},
      {{"apply", "--code-table", "PC858", "--serial", "SN2"}, 0, {"defaults"}, {"defaults", "maker-area"}}}},
    {"ForceSendsEverySetUpNamed",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      {{"apply", "--force", "--defaults", "--maker-area", "--serial", "SN1"}, 0, {"defaults", "maker-area"},
       {"defaults", "maker-area"}}}},
    {"TheSingleCommandsWriteTheRecordToo",
     {{{"defaults"}, 0, {"defaults"}, {"defaults"}},
      {{"maker-area", "--serial", "SN1"}, 0, {"maker-area"}, {"defaults", "maker-area"}},
      // A single command always sends.
      {{"defaults"}, 0, {"defaults"}, {"defaults", "maker-area"}},
      {Both, 0, {}, {"defaults", "maker-area"}}}},
    {"AFailureTakesTheEntryOut",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      {{"apply", "--force", "--defaults"}, 1, {}, {"maker-area"}, "Couldn't find VQ-R.", true},
      {Both, 0, {"defaults"}, {"defaults", "maker-area"}}}},
    {"AStopTakesTheEntryOut",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      // Stopped once in factory mode: the maker area may be half written.
      {{"maker-area", "--serial", "SN1"}, 130, {"maker-area"}, {"defaults"}, "Interrupted.", false, nullptr, 4},
      {Both, 0, {"maker-area"}, {"defaults", "maker-area"}}}},
    // Kept beside it first: the entries of other displays may still be read from it.
    {"ADamagedRecordIsKeptBesideANewOne",
     {{Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}},
      {Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}, {}, false, "{\"schema_version\": 1, \"displ"},
      {Both, 0, {}, {"defaults", "maker-area"}},
      {Both, 0, {"defaults", "maker-area"}, {"defaults", "maker-area"}, {}, false,
       "{\"schema_version\": 1, \"displays\": {\"x\": 1}}"}}},
    {"CheckSendsNothingAndSaysWhatWouldBeSent",
     {{{"apply", "--check", "--defaults", "--maker-area", "--serial", "SN1"}, 0, {}, {},
       "defaults: would apply\n  before: none recorded\n  after: defaults=change code-table=0 international=0 "
       "init=on\nmaker-area: would apply\n"},
      {{"defaults"}, 0, {"defaults"}, {"defaults"}},
      {{"apply", "--check", "--defaults", "--maker-area", "--serial", "SN1", "--code-table", "PC850"}, 0, {},
       {"defaults"},
       "defaults: would apply\n  before (recorded 20"},
      {{"apply", "--check", "--defaults", "--maker-area", "--serial", "SN1"}, 0, {}, {"defaults"},
       "defaults: unchanged\n"}}},
};

class Record : public ::testing::TestWithParam<RecordCase> {
protected:
    // The port table and the display keys belong to the whole process, not to the fixture, so what
    // one run set would otherwise carry over into the next test.
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
    }

    // The record's set-ups for the one display there is.
    std::vector<std::string> recorded() const
    {
        // A new StateFile reads from disk, so the check covers what the run left in the file and
        // not what a program object held in memory.
        const cli::LoadedRecord loaded = cli::StateFile(dir.file("state.json")).load();
        // No warning and no refusal may remain, even after a step that damaged the file: by the
        // end of that run a readable record must stand in its place.
        EXPECT_EQ(loaded.warning, "");
        EXPECT_EQ(loaded.refused, "");
        const cli::StateRecord& record = loaded.record;
        std::vector<std::string> names;
        EXPECT_LE(record.size(), 1u);
        // The record is empty after a first run with --check, which stores nothing, and begin() of
        // an empty record must not be dereferenced.
        if (!record.empty())
            for (const auto& [name, entry] : record.begin()->second.setUps)
                names.push_back(name);
        return names;
    }

    // GoogleTest builds a new fixture for each case, so every case begins without a record, while
    // the steps within it share this folder.
    testsupport::TempDir dir;
};

TEST_P(Record, KeepsWhatEachDisplayHolds)
{
    // Declared outside the loop, so its command and open counts add up over the steps. That is why
    // each step compares them before and after its run.
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    int stepNo = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++stepNo));
        if (step.damage)
            dir.write("state.json", step.damage);
        // Built anew for each step, so a display that was away in one step answers again in the
        // next.
        sim::Faults faults;
        faults.silent = step.displayAway;
        display.setFaults(faults);
        // A display that is away must also drive no busy line. With the line still raised, the
        // detection would have a sign that something is connected, and the step expects that the
        // display is not found.
        display.setBusyLine(step.displayAway ? sim::BusyLine::None : sim::BusyLine::Dsr);
        const sim::DisplayState before = display.state();
        const int opensBefore = display.line()->openCount();

        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        int asked = 0;
        // The test on stopAt comes first, so steps without a stop never count the questions. Once
        // the count is reached the answer stays yes, however often the program asks again.
        program.StopRequested = [&] { return step.stopAt > 0 && ++asked >= step.stopAt; };
        Args args = step.args;
        // Keeps the run on the record in the temporary folder and away from the one at the user's
        // default place.
        args.insert(args.end(), {"--state", dir.file("state.json")});
        EXPECT_EQ(program.Run(args), step.status) << err.str();

        // The simulator works alongside the program, so its state is compared only after this
        // wait. A timeout ends the case, as the counts below could still be changing.
        ASSERT_TRUE(display.waitAnswersSent(std::chrono::seconds(5)));
        const sim::DisplayState after = display.state();
        std::vector<std::string> sent;
        for (const auto& [name, mark] : Marks)
            if (after.count(mark) > before.count(mark))
                sent.push_back(name);
        // Marks is a map, so sent comes out in order of name. The expected list is sorted to
        // match, and the table may name the set-ups in any order.
        std::vector<std::string> wanted = step.sent;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sent, wanted);
        // With nothing to send, the record alone must settle the run. A step with the display away
        // also sends nothing, but it has to open the port to find that out, so it is left out
        // here.
        if (step.sent.empty() && !step.displayAway) {
            EXPECT_EQ(display.line()->openCount(), opensBefore) << "a port was opened";
        }
        std::vector<std::string> kept = step.recorded;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(recorded(), kept);
        // An empty string is found at position 0, so a step that gives no text passes whatever was
        // printed.
        EXPECT_NE(out.str().find(step.out), std::string::npos) << out.str();
        if (step.damage) {
            const std::string kept = "it is kept as " + dir.file("state.json.damaged-");
            const size_t at = err.str().find(kept);
            // The text after this position is cut out next, which needs a match, so a missing
            // message ends the case here.
            ASSERT_NE(at, std::string::npos) << err.str();
            const std::string copy = err.str().substr(at + 13, kept.size() - 13 + 16); // ...-20270105T023322Z
            // The copy must hold the damaged text byte for byte, since it is all that remains of
            // the old record.
            EXPECT_EQ(dir.read(copy.substr(dir.path().size() + 1)), step.damage);
        }
    }
}

// The case's name becomes part of the test's name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, Record, ::testing::ValuesIn(RecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// What --json says of each set-up: its status, and the values before (the
// record's, marked as such) and after.
TEST(RecordJson, ApplySaysWhatItLeftOutAndWhy)
{
    testsupport::TempDir dir;
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    // Every call builds a new program, so only the state file carries anything from one run to the
    // next. The parse throws if standard output holds anything besides the JSON.
    const auto run = [&](Args args) {
        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        args.insert(args.end(), {"--state", dir.file("state.json"), "--json"});
        const int status = program.Run(args);
        EXPECT_EQ(status, 0) << err.str();
        return nlohmann::json::parse(out.str());
    };
    nlohmann::json j = run({"apply", "--defaults"});
    EXPECT_EQ(j["changed"], true);
    EXPECT_EQ(j["operations"][0]["status"], "applied");
    EXPECT_TRUE(j["operations"][0]["before"].is_null());
    EXPECT_EQ(j["operations"][0]["after"]["code-table"], "0");
    EXPECT_EQ(j["state"], dir.file("state.json"));

    // With --check, changed tells what a real run would do. The record still gives international
    // as 0, and Japan would make it 8.
    j = run({"apply", "--defaults", "--international", "Japan", "--check"});
    EXPECT_EQ(j["changed"], true);
    EXPECT_EQ(j["check"], true);
    EXPECT_EQ(j["operations"][0]["status"], "would apply");
    EXPECT_EQ(j["operations"][0]["before"]["recorded"], true);
    EXPECT_EQ(j["operations"][0]["before"]["values"]["international"], "0");
    EXPECT_EQ(j["operations"][0]["before"]["line"]["baud"], "9600");
    EXPECT_EQ(j["operations"][0]["after"]["international"], "8");

    // The plain defaults match the record again, which also shows that the check with Japan stored
    // nothing. Nothing ran, so there is no outcome to report.
    j = run({"apply", "--defaults"});
    EXPECT_EQ(j["changed"], false);
    EXPECT_EQ(j["operations"][0]["status"], "unchanged");
    EXPECT_FALSE(j["operations"][0].contains("outcome"));
    EXPECT_EQ(j["operations"][0]["before"]["values"], j["operations"][0]["after"]);

    j = run({"status"});
    ASSERT_EQ(j["displays"].size(), 1u);
    EXPECT_EQ(j["displays"][0]["device"], serial::PortTable::devicePath(1));
    EXPECT_EQ(j["displays"][0]["set_ups"][0]["name"], "defaults");
    EXPECT_EQ(j["displays"][0]["set_ups"][0]["values"]["init"], "on");
    // This test has no fixture to clear the port table, so it does so itself.
    serial::PortTable::reset();
}

// The file's own form: what is written reads back the same, entries of
// several displays and their set-ups' value order included; anything else
// is no record.
TEST(RecordFile, ReadsBackWhatItWroteAndRefusesTheRest)
{
    cli::StateRecord record;
    // The values are deliberately not in alphabetical order: sorting them would put macro before
    // power-on-status and fail the comparison. The maker has a quote, a backslash and a two-byte
    // UTF-8 character, which the writer must escape or pass through whole, and the serial is
    // empty.
    record["/dev/serial/by-id/usb-FTDI_A1-if00-port0"] = {
        "/dev/ttyUSB0",
        {{"msw",
          {{{"power-on-status", "on"}, {"macro", "off"}}, {{"baud", "9600"}}, "2026-12-17T05:14:03+01:00", "1.0"}},
         {"maker-area", {{{"maker", "K\"A\\V\xC3\xA9L"}, {"serial", ""}}, {}, "t", "1.0"}}}};
    // Backslashes in the key as well as the device, and a display without set-ups, which must not
    // be dropped.
    record["COM4 USB\\VID_0403&PID_6001\\A1"] = {"\\\\.\\COM4", {}};
    const std::string text = cli::RecordText(record);
    // A second parser confirms that the text is standard JSON, and not merely something
    // ParseRecord happens to accept.
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_EQ(cli::ParseRecord(text), record) << text;
    // An empty record reads back as an empty record, which differs from the false result that
    // refused text gives.
    EXPECT_EQ(cli::ParseRecord(cli::RecordText({})), cli::StateRecord{});

    // Besides broken JSON, well-formed JSON is refused for another schema version, for missing
    // displays or set_ups, and for values that are not an object. Empty text is refused here too,
    // although KindOfRecordText counts it as Record.
    for (const char* damaged : {"", "{", "[]", "{\"schema_version\": 2, \"displays\": {}}",
                                "{\"schema_version\": 1}", "{\"schema_version\": 1, \"displays\": {\"x\": {}}}",
                                "{\"schema_version\": 1, \"displays\": {\"x\": {\"set_ups\": {\"msw\": {\"values\": 1, "
                                "\"line\": {}}}}}}",
                                "{\"schema_version\": 1, \"displays\": {}} trailing", "\xEF\xBB\xBF{"})
        EXPECT_FALSE(cli::ParseRecord(damaged)) << damaged;
    // The order of the values does not matter here, unlike in the comparison of whole records
    // above. Both sides must hold the same names, so an additional value on one side makes them
    // differ.
    EXPECT_TRUE(cli::SameValues({{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}));
    EXPECT_FALSE(cli::SameValues({{"a", "1"}}, {{"a", "1"}, {"b", "2"}}));
}

// What a file's text is to the record: only a record's own start may be taken
// as a damaged record (and replaced); anything else is left alone.
TEST(RecordFile, OnlyARecordsOwnStartIsTakenAsDamaged)
{
    using cli::RecordTextKind;
    // Written by RecordText itself, so the shortened texts below are true beginnings of a record,
    // as a write cut short would leave.
    const std::string whole = cli::RecordText({{"/dev/ttyUSB0", {"/dev/ttyUSB0", {{"msw", {{{"macro", "on"}}, {}, "t", "1.0"}}}}}});
    // Three characters of a record's start are enough for Damaged. A complete object with another
    // schema version or other names is Foreign, and so is a record behind a byte order mark.
    const std::vector<std::pair<std::string, RecordTextKind>> cases = {
        {whole, RecordTextKind::Record},
        {"", RecordTextKind::Record},
        {" \n", RecordTextKind::Record},
        {whole.substr(0, whole.size() / 2), RecordTextKind::Damaged},
        {whole.substr(0, 3), RecordTextKind::Damaged},
        {"{", RecordTextKind::Damaged},
        {"{\"schema_version\": 1, \"displays\": {\"x\": 1}}", RecordTextKind::Damaged},
        {"{\"schema_version\": 1, \"displays\": {}} trailing", RecordTextKind::Damaged},
        {"{\"schema_version\": 2, \"displays\": {}}", RecordTextKind::Foreign},
        {"{\"name\": \"another program\"}", RecordTextKind::Foreign},
        {"[1, 2, 3]", RecordTextKind::Foreign},
        {"time,host,port\r\n", RecordTextKind::Foreign},
        {"[Ports]\r\nCOM1=/dev/ttyUSB0\r\n", RecordTextKind::Foreign},
        {"root:x:0:0:root:/root:/bin/bash\n", RecordTextKind::Foreign},
        {"\xEF\xBB\xBF{\"schema_version\": 1, \"displays\": {}}", RecordTextKind::Foreign},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(cli::KindOfRecordText(text), kind) << text;

    // A begun entry reads back as begun, with its run's pid.
    cli::StateRecord record;
    // The other entries in these tests leave out the last two fields, so only this one shows that
    // they are written and read back.
    record["/dev/ttyUSB0"] = {"/dev/ttyUSB0", {{"msw", {{{"macro", "on"}}, {{"baud", "9600"}}, "t", "1.0", true, 4242}}}};
    EXPECT_EQ(cli::ParseRecord(cli::RecordText(record)), record) << cli::RecordText(record);
    // The seconds become a UTC stamp without colons, which Windows does not allow in file names.
    // 1799116402 leaves 9202 seconds after whole days, that is 7200 + 1980 + 22, hence 023322.
    EXPECT_EQ(cli::DamagedCopyName("/var/lib/vqr-setup/state.json", 1799116402),
              "/var/lib/vqr-setup/state.json.damaged-20270105T023322Z");
}

// The functions take the environment's values as arguments, so the rules of both platforms can be
// tested on either one.
TEST(RecordFile, ItsPlaceFollowsTheUserAndThePlatform)
{
    // When the first argument is true the path is fixed, and the other two have no effect.
    EXPECT_EQ(cli::PosixStatePath(true, "/x", "/home/u"), "/var/lib/vqr-setup/state.json");
    EXPECT_EQ(cli::PosixStatePath(false, "/x/state", "/home/u"), "/x/state/vqr-setup/state.json");
    EXPECT_EQ(cli::PosixStatePath(false, nullptr, "/home/u"), "/home/u/.local/state/vqr-setup/state.json");
    // A relative state folder is ignored just like a missing one, as it would make the record's
    // place depend on the current folder.
    EXPECT_EQ(cli::PosixStatePath(false, "relative", "/home/u"), "/home/u/.local/state/vqr-setup/state.json");
    // Without a usable state folder or a home there is no place for the record, and the empty
    // string says so. The Windows function does the same for null.
    EXPECT_EQ(cli::PosixStatePath(false, "", nullptr), "");
    EXPECT_EQ(cli::WindowsStatePath("C:\\ProgramData"), "C:\\ProgramData\\vqr-setup\\state.json");
    EXPECT_EQ(cli::WindowsStatePath(nullptr), "");
}

} // namespace
