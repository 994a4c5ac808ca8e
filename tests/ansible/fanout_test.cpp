// Twenty inventory hosts on the local connection at once (forks=20), each with
// a vqr-sim on a pseudo-terminal of its own and a record of its own: every
// display reads the memory switch set-up's timeline, and a re-run changes
// nothing and sends nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operations/operation_timelines.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/sim_record.h"

namespace {

using testsupport::ChildProgram;

constexpr int Hosts = 20;

std::string Banner(ChildProgram& sim)
{
    const std::string banner = sim.line(0);
    return banner.substr(banner.rfind(' ') + 1);
}

// The set-up's options on vqr-setup's command line as the module's
// memory_switches ("--pass-256x64 off" is pass_256x64: false, "--emulate off"
// the VQ-R31x).
nlohmann::json Switches(const std::vector<std::string>& cli)
{
    nlohmann::json switches = nlohmann::json::object();
    for (size_t i = 1; i + 1 < cli.size(); i += 2) {
        std::string name = cli[i].substr(2);
        std::replace(name.begin(), name.end(), '-', '_');
        if (name == "emulate")
            switches[name] = cli[i + 1] == "on" ? "41x" : "31x";
        else
            switches[name] = cli[i + 1] == "on";
    }
    return switches;
}

// The bytes a display on a pseudo-terminal reads for an operation's timeline,
// in hex. A pseudo-terminal has no modem lines, so the tool finds no handshake
// line to probe with the busy line raised: that first probe is not sent, and
// the display is known by its answer alone. The pauses are not held here: with
// twenty hosts' Python on the machine's cores, a simulator may read late.
std::string TimelineBytes(const timeline::Timeline& steps)
{
    const std::vector<wine::ExpectedByte> all = wine::Flatten(steps);
    const std::vector<wine::ExpectedByte> raised = wine::Flatten(timeline::Probe(1));
    const bool probesFirst =
        all.size() > raised.size() && std::equal(raised.begin(), raised.end(), all.begin(), [](const auto& x, const auto& y) {
            return x.byte == y.byte;
        });
    std::string hex;
    for (size_t i = probesFirst ? raised.size() : 0; i < all.size(); ++i)
        hex += wine::Hex(all[i].byte) + " ";
    return hex;
}

std::string ReceivedBytes(const std::string& record)
{
    std::string hex;
    for (const wine::Received& r : wine::ReadRecord(record, 0))
        hex += wine::Hex(r.byte) + " ";
    return hex;
}

// The counts of the play's recap, host by host ("till3 : ok=1 changed=1 ...").
nlohmann::json Recap(const std::vector<std::string>& lines)
{
    nlohmann::json stats = nlohmann::json::object();
    const auto start = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("PLAY RECAP", 0) == 0; });
    for (auto l = start; l != lines.end(); ++l) {
        std::istringstream fields(*l);
        std::string host, colon, count;
        if (!(fields >> host >> colon) || colon != ":")
            continue;
        while (fields >> count) {
            const auto eq = count.find('=');
            if (eq != std::string::npos)
                stats[host][count.substr(0, eq)] = std::stoi(count.substr(eq + 1));
        }
    }
    return stats;
}

nlohmann::json RunPlay(const testsupport::TempDir& dir, const nlohmann::json& vars)
{
    ChildProgram play("/usr/bin/env",
                      {"ANSIBLE_COLLECTIONS_PATH=" VQR_COLLECTIONS, "ANSIBLE_FORKS=20", "ANSIBLE_HOST_KEY_CHECKING=False", "ANSIBLE_LOCAL_TEMP=" + dir.file("tmp"),
                       // A plain user's home may not exist (nobody's is /nonexistent): the
                       // hosts' temporary files go in the test's folder too.
                       "ANSIBLE_REMOTE_TMP=" + dir.file("remote-tmp"), "HOME=" + dir.path(), VQR_ANSIBLE_PLAYBOOK, "-i", dir.file("inventory"), "-e", vars.dump(),
                       VQR_FANOUT_PLAYBOOK});
    const int status = play.wait();
    std::string out;
    for (const std::string& line : play.outputLines())
        out += line + "\n";
    std::string err;
    for (const std::string& line : play.errorLines())
        err += line + "\n";
    EXPECT_EQ(status, 0) << out << err;
    return Recap(play.outputLines());
}

TEST(Fanout, TwentyHostsAtOnceEachReadTheTimelineAndARerunSendsNothing)
{
    const auto& c = *std::find_if(std::begin(timeline::Cases), std::end(timeline::Cases),
                                  [](const timeline::Case& k) { return std::string(k.name) == "MemorySwitches"; });
    testsupport::TempDir dir;
    std::vector<std::unique_ptr<ChildProgram>> sims;
    std::string inventory = "[tills]\n";
    for (int i = 0; i < Hosts; ++i) {
        const std::string n = std::to_string(i);
        sims.push_back(std::make_unique<ChildProgram>(VQR_SIM_PROGRAM, std::vector<std::string>{
                                                                           "--record", dir.file("sim" + n + ".bytes")}));
        inventory += "till" + n + " ansible_connection=local ansible_python_interpreter=/usr/bin/python3 display_port=" +
                     Banner(*sims.back()) + " display_record=" + dir.file("state" + n + ".json") + "\n";
    }
    dir.write("inventory", inventory);
    const nlohmann::json vars{{"vqr_setup", VQR_SETUP_PROGRAM}, {"switches", Switches(c.cli)}};

    const nlohmann::json first = RunPlay(dir, vars);
    ASSERT_EQ(first.size(), size_t{Hosts}) << first.dump(1);
    const std::string expected = TimelineBytes(c.expected());
    std::vector<std::streamoff> sizes;
    for (int i = 0; i < Hosts; ++i) {
        const std::string n = std::to_string(i);
        const nlohmann::json& host = first["till" + n];
        EXPECT_EQ(host.value("changed", -1), 1) << "till" << n << ": " << host.dump();
        EXPECT_EQ(host.value("failed", -1), 0) << "till" << n << ": " << host.dump();
        EXPECT_EQ(host.value("unreachable", -1), 0) << "till" << n << ": " << host.dump();
        const std::string record = dir.file("sim" + n + ".bytes");
        EXPECT_EQ(ReceivedBytes(record), expected) << "till" << n;
        sizes.push_back(wine::RecordSize(record));
    }

    const nlohmann::json again = RunPlay(dir, vars);
    ASSERT_EQ(again.size(), size_t{Hosts}) << again.dump(1);
    for (int i = 0; i < Hosts; ++i) {
        const std::string n = std::to_string(i);
        const nlohmann::json& host = again["till" + n];
        EXPECT_EQ(host.value("changed", -1), 0) << "till" << n << ": " << host.dump();
        EXPECT_EQ(host.value("ok", -1), 1) << "till" << n << ": " << host.dump();
        EXPECT_EQ(wine::RecordSize(dir.file("sim" + n + ".bytes")), sizes[i]) << "till" << n << " was sent bytes";
    }
}

} // namespace
