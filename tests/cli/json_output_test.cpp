// --json of every command, held to the schema in the tree
// (cli/vqr-setup-output.schema.json) by a small validator of the keywords it
// uses; and what the objects say of the model that answered and of a port
// that did not open.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/setup_program.h"
#include "display/display_keys.h"
#include "serial/failed_open.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"
#include "tests/cli/output_schema.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;

using testsupport::Schema;

struct Ran {
    int status;
    json object;
    std::string err;
};

class JsonOutput : public ::testing::Test {
protected:
    // The port table and the display keys are shared by the whole process, so they are put back
    // after each test, also after one that an ASSERT cut short.
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
    }
    // Runs the program inside this process and holds what it prints to the schema, so each test
    // that calls it checks the schema too and needs to look only at single fields. args is a copy,
    // as --json is added to it.
    Ran run(std::vector<std::string> args)
    {
        args.push_back("--json");
        std::ostringstream out, err;
        cli::SetupProgram program(out, err);
        const int status = program.Run(args);
        json object;
        EXPECT_TRUE(json::accept(out.str())) << out.str();
        // Tested with accept() first, as parse() would throw on bad output and end the test there.
        if (json::accept(out.str()))
            object = json::parse(out.str());
        const std::string why = Schema().check(object);
        EXPECT_EQ(why, "") << ::testing::PrintToString(args) << "\n" << out.str();
        return {status, object, err.str()};
    }
    testsupport::TempDir dir;
};

// Every command, and the ways a run ends, give an object the schema takes.
TEST_F(JsonOutput, EveryCommandsObjectFitsTheSchema)
{
    const std::string state = dir.file("state.json");
    {
        sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
        EXPECT_EQ(run({"test"}).status, 0);
        EXPECT_EQ(run({"defaults", "--state", state}).status, 0);
        EXPECT_EQ(run({"maker-area", "--serial", "SN1", "--state", state, "--log", dir.file("log.csv")}).status, 0);
        EXPECT_EQ(run({"apply", "--defaults", "--maker-area", "--serial", "SN2", "--state", state}).status, 0);
        EXPECT_EQ(run({"apply", "--defaults", "--code-table", "PC850", "--check", "--state", state}).status, 0);
        EXPECT_EQ(run({"status", "--state", state}).status, 0);
        // From here the display gives no answer. The run below needs --force, because the state
        // file already records these same set-ups and apply would otherwise leave them as
        // unchanged.
        display.setBusyLine(sim::BusyLine::None);
        sim::Faults silent;
        silent.silent = true;
        display.setFaults(silent);
        // Not found, then the rest not run.
        const Ran failed = run({"apply", "--force", "--defaults", "--maker-area", "--serial", "SN2", "--state", state});
        EXPECT_EQ(failed.status, 1);
        // Index 1 is maker-area: defaults comes first and fails, which stops the rest.
        EXPECT_EQ(failed.object["operations"][1]["status"], "not run");
    }
    EXPECT_EQ(run({"ports"}).status, 0);
    EXPECT_EQ(run({"msw", "--port", dir.file("absent")}).status, 2);
    EXPECT_EQ(run({"apply", "--msw", "--port", dir.file("absent")}).status, 2);
    // Refused before anything is opened: an object all the same.
    const Ran refused = run({"defaults", "--code-table", "12"});
    EXPECT_EQ(refused.status, 64);
    EXPECT_NE(refused.object["error"].get<std::string>().find("--code-table"), std::string::npos);
    EXPECT_EQ(run({"frobnicate"}).status, 64);
    EXPECT_EQ(run({"test", "--settings", dir.file("absent.ini")}).status, 64);

    // The validator itself refuses what the schema does not allow.
    json wrong = run({"status", "--state", state}).object;
    // Two objects that were just accepted are spoiled in one place each. Without this, a validator
    // that passed everything would leave all the checks above green.
    wrong["extra"] = 1;
    EXPECT_NE(Schema().check(wrong), "");
    wrong = refused.object;
    wrong["exit_status"] = 3;
    EXPECT_NE(Schema().check(wrong), "");
}

// Another model answers: its name is in the object, with the status of a display not found.
TEST_F(JsonOutput, NamesTheModelThatAnswered)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    display.setModelName("VQ-R731");
    Ran ran = run({"test"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.object["identified"], true);
    EXPECT_EQ(ran.object["model"], "VQ-R731");
    EXPECT_EQ(ran.object["outcome"]["lines"],
              json({"Can't communicate with VQ-R.", "Please check the connection and communication parameter of VQ-R."}));
    display.setModelName("VQ-R730");
    ran = run({"test"});
    EXPECT_EQ(ran.object["model"], "VQ-R730");
    EXPECT_EQ(ran.object["outcome"]["lines"], json({"Succeeded in the communication with VQ-R730."}));
}

// The port as given and the device it leads to.
TEST_F(JsonOutput, ThePortAsGivenAndTheDeviceAsResolved)
{
    const std::string link = dir.file("display-link");
    ASSERT_EQ(::symlink(dir.file("absent").c_str(), link.c_str()), 0);
    Ran ran = run({"test", "--port", link});
    EXPECT_EQ(ran.object["port"], link);
    EXPECT_EQ(ran.object["device"], link); // a link that leads nowhere stays as it is
    dir.write("plain", "");
    const std::string toPlain = dir.file("plain-link");
    ASSERT_EQ(::symlink(dir.file("plain").c_str(), toPlain.c_str()), 0);
    ran = run({"test", "--port", toPlain});
    EXPECT_EQ(ran.object["port"], toPlain);
    // The expected path is resolved as well, since the temporary directory may itself lie behind a
    // link. realpath() allocates the result here, hence the free() below.
    char* real = ::realpath(dir.file("plain").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(ran.object["device"], std::string(real));
    std::free(real);
    EXPECT_EQ(ran.object["open_error"]["kind"], "not a serial port") << ran.object.dump(2);
}

// Why a port did not open, as a field: each kind from its error number.
TEST(OpenErrorKind, FollowsTheSystemsError)
{
    testsupport::TempDir dir;
    // Each failure is put together by hand and nothing is opened, so an error such as EIO needs no
    // broken device. /dev/null serves as a path that exists, "absent" as one that doesn't.
    const struct {
        int error;
        std::string path;
        const char* kind;
    } cases[] = {
        {ENOENT, dir.file("absent"), "missing"},  {ENODEV, dir.file("absent"), "missing"},
        {EACCES, "/dev/null", "permission"},      {EPERM, "/dev/null", "permission"},
        {EBUSY, "/dev/null", "busy"},             {ENOTTY, "/dev/null", "not a serial port"},
        {EIO, "/dev/null", "other"},              {ENOENT, "", "missing"},
    };
    for (const auto& c : cases) {
        serial::OpenFailure failure;
        failure.portNo = 1;
        failure.path = c.path;
        failure.error = c.error;
        const serial::OpenFailureKind kind = serial::classifyOpenFailure(failure);
        EXPECT_EQ(kind.kind, c.kind) << c.error << " " << c.path;
        EXPECT_EQ(kind.error, c.error);
    }
}

// A port that another process holds: that process, found from /proc, in
// the object and its text.
TEST_F(JsonOutput, APortHeldByAnotherProcessNamesIt)
{
    // A pseudo-terminal our own child holds as the tool does: locked.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied at once, as ptsname() returns a buffer that later calls overwrite.
    const std::string device = ::ptsname(master);
    // flock(1) without a fork: its pid is the one that holds the device.
    testsupport::ChildProgram holder("/usr/bin/flock",
                                     {"--exclusive", "--no-fork", device, "/bin/sh", "-c", "echo held; exec sleep 60"});
    // Printed once flock has the lock; without this wait the run could reach the device first.
    ASSERT_EQ(holder.line(0), "held");
    // The master is closed only after the run, since the device goes away with it.
    const Ran ran = run({"msw", "--state", "none", "--port", device});
    ::close(master);
    EXPECT_EQ(ran.status, 2);
    const json& e = ran.object["open_error"];
    EXPECT_EQ(e["kind"], "busy") << ran.object.dump(2);
    EXPECT_TRUE(e["errno"] == EBUSY || e["errno"] == EAGAIN) << e.dump(); // a refused lock is EAGAIN
    // Must hold before e["holder"] is read: e is const, and an absent key may not be indexed.
    ASSERT_TRUE(e.contains("holder")) << ran.object.dump(2);
    EXPECT_EQ(e["holder"]["pid"], holder.pid());
    const std::string command = e["holder"]["command"];
    // The command is taken from the object, not spelt out, because the holding process turns from
    // sh into sleep just after its "held".
    EXPECT_EQ(e["text"], "held by " + command + " (pid " + std::to_string(holder.pid()) + ")");
}

// Missing and, where this process is not root, without permission.
TEST_F(JsonOutput, APortThatIsMissingOrForbiddenSaysSo)
{
    Ran ran = run({"test", "--port", dir.file("absent")});
    EXPECT_EQ(ran.object["open_error"]["kind"], "missing");
    EXPECT_EQ(ran.object["open_error"]["errno"], ENOENT);
    EXPECT_EQ(ran.object["open_error"]["text"], "no such device");
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any device: no permission is refused";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt() gives the device to this user and sets its mode, so it comes before the chmod().
    ASSERT_EQ(::grantpt(master), 0);
    const std::string device = ::ptsname(master);
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    ran = run({"test", "--port", device});
    ::close(master);
    EXPECT_EQ(ran.object["open_error"]["kind"], "permission") << ran.object.dump(2);
    EXPECT_EQ(ran.object["open_error"]["errno"], EACCES);
}

} // namespace
