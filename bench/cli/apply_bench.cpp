// vqr-setup apply against vqr-sim on a pseudo-terminal, whose modem lines the
// modem-line library serves (vqr-sim drives DSR), so that every run is the
// timeline table's and is held to it by what vqr-sim received. Printed beside
// each goal, never asserted:
//   - apply of Command default and the memory switches: its time over the sum of
//     the two single commands' times, and over the sum of the table's pauses of
//     both (goal: at most 1.002 times the pauses);
//   - a re-run of it with nothing to change (goal: under 50 ms; no port is opened);
//   - apply --check --trace of the same: its time, and the time its trace shows.
// Times are whole processes, from the start to the exit status; the pauses
// ratio is also given for the run's own elapsed_ms (from each port's opening to
// its closing).
//
//   bench/run-cli [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/modem_state_file.h"
#include "tests/operations/operation_timelines.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/setup_exe_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ChildProgram;

const timeline::Case& CaseNamed(const std::string& name)
{
    for (const timeline::Case& c : timeline::Cases)
        if (c.name == name)
            return c;
    std::fprintf(stderr, "no case %s in the table\n", name.c_str());
    std::exit(70);
}

struct Sample {
    double ms = 0;            // the process
    long long elapsedMs = 0;  // the operations' own, summed
    std::string problem;      // empty: exit 0, the expected statuses, the table's timeline
    nlohmann::json json;
};

long long ElapsedOf(const nlohmann::json& j)
{
    if (j.contains("operations")) {
        long long sum = 0;
        for (const auto& o : j["operations"])
            if (o.contains("elapsed_ms"))
                sum += o["elapsed_ms"].get<long long>();
        return sum;
    }
    return j.value("elapsed_ms", 0LL);
}

// The modem lines' state file that vqr-sim drives and the library serves.
std::string CreatedModemState(const std::string& path)
{
    std::string error;
    if (!sim::mapModemState(path, true, error)) {
        std::fprintf(stderr, "the modem-line state %s: %s\n", path.c_str(), error.c_str());
        std::exit(70);
    }
    return path;
}

class Bench {
public:
    Bench() : sim_(VQR_SIM_PROGRAM, {"--busy", "dsr", "--record", record_, "--modem-state", modemState_})
    {
        const std::string banner = sim_.line(0);
        device_ = banner.substr(banner.rfind(' ') + 1);
    }
    ~Bench()
    {
        std::vector<std::string> ignored;
        sim_.stop(ignored);
    }

    const std::string& device() const { return device_; }

    // args after the command's port; want: the timeline vqr-sim must receive (empty: nothing).
    Sample run(std::vector<std::string> args, const timeline::Timeline& want)
    {
        args.insert(args.begin() + 1, {"--port", device_, "--json", "--quiet"});
        std::vector<std::string> withEnv{"LD_PRELOAD=" VQR_MODEM_SHIM, "VQR_MODEM_TTYS=" + device_,
                                         "VQR_MODEM_STATES=" + modemState_, VQR_SETUP_PROGRAM};
        withEnv.insert(withEnv.end(), args.begin(), args.end());
        const wine::RecordFrom recorded(record_);
        Sample s;
        const auto began = Clock::now();
        ChildProgram child("/usr/bin/env", withEnv);
        const int status = child.wait();
        s.ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        const auto out = child.outputLines();
        if (status != 0 || out.size() != 1) {
            s.problem = "exit status " + std::to_string(status);
            return s;
        }
        s.json = nlohmann::json::parse(out[0], nullptr, false);
        if (s.json.is_discarded()) {
            s.problem = "no JSON: " + out[0];
            return s;
        }
        s.elapsedMs = ElapsedOf(s.json);
        if (want.empty()) {
            if (!recorded.received().empty())
                s.problem = "vqr-sim received something";
        } else {
            s.problem = wine::Mismatch(recorded.received(), wine::Flatten(want));
        }
        return s;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    testsupport::TempDir dir_;
    std::string record_ = dir_.file("sim.record");
    std::string modemState_ = CreatedModemState(dir_.file("modem-state"));
    ChildProgram sim_;
    std::string device_;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The last time a trace's lines show, of each session summed: what the run would take on the line.
double TraceMs(const std::string& text)
{
    static const std::regex line(R"(^ *([0-9]+\.[0-9]) ms  (\w+))");
    double total = 0, session = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line))
            continue;
        session = std::stod(m[1]);
        if (m[2] == "close")
            total += session, session = 0;
    }
    return total + session;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));

    const timeline::Case& defaults = CaseNamed("CommandDefaultChanged");
    const timeline::Case& msw = CaseNamed("MemorySwitches");
    const timeline::Timeline both = defaults.expected() + msw.expected();
    const double pauses = wine::PausesMs(both);
    // The single commands' options, the command's name left out, given to apply together.
    const std::vector<std::string> defaultsOptions(defaults.cli.begin() + 1, defaults.cli.end());
    const std::vector<std::string> mswOptions(msw.cli.begin() + 1, msw.cli.end());
    const std::vector<std::string> apply =
        Joined(Joined({"apply", "--defaults", "--msw"}, defaultsOptions), mswOptions);

    Bench bench;
    std::vector<double> single, applied, appliedElapsed, rerun, check;
    double checkTraceMs = 0;
    std::string problems;
    auto note = [&](const char* what, const Sample& s) {
        if (!s.problem.empty())
            problems += std::string(what) + ": " + s.problem + "\n";
    };
    for (int r = 0; r < runs; ++r) {
        const Sample d = bench.run(Joined(defaults.cli, {"--state", "none"}), defaults.expected());
        const Sample m = bench.run(Joined(msw.cli, {"--state", "none"}), msw.expected());
        note("defaults", d);
        note("msw", m);
        single.push_back(d.ms + m.ms);

        const std::string state = bench.file("state-" + std::to_string(r) + ".json");
        const std::string trace = bench.file("check-" + std::to_string(r) + ".txt");
        const Sample c = bench.run(Joined(apply, {"--state", state, "--check", "--trace", trace}), {});
        note("apply --check", c);
        check.push_back(c.ms);
        checkTraceMs = TraceMs(wine::ReadFileText(trace));

        const Sample a = bench.run(Joined(apply, {"--state", state}), both);
        note("apply", a);
        applied.push_back(a.ms);
        appliedElapsed.push_back(static_cast<double>(a.elapsedMs));

        const Sample again = bench.run(Joined(apply, {"--state", state}), {});
        note("apply again", again);
        if (again.problem.empty() && again.json.value("changed", true))
            problems += "apply again: changed\n";
        rerun.push_back(again.ms);
    }

    const double a = Median(applied), s = Median(single), e = Median(appliedElapsed);
    std::printf("vqr-setup against vqr-sim (%s), medians of %d runs\n", bench.device().c_str(), runs);
    std::printf("  table's pauses, Command default + memory switches: %.0f ms\n", pauses);
    std::printf("  defaults + msw, two processes:          %8.1f ms\n", s);
    std::printf("  apply --defaults --msw, one process:    %8.1f ms = %.4fx the two commands, %.4fx the pauses "
                "(goal: at most 1.002x the pauses: %s)\n",
                a, a / s, a / pauses, a / pauses <= 1.002 ? "met" : "NOT met");
    std::printf("    its set-ups' own elapsed_ms:          %8.1f ms = %.4fx the pauses\n", e, e / pauses);
    std::printf("  apply again, nothing to change:         %8.1f ms (goal: under 50 ms: %s)\n", Median(rerun),
                Median(rerun) < 50 ? "met" : "NOT met");
    std::printf("  apply --check --trace:                  %8.1f ms; its trace shows %.1f ms\n", Median(check),
                checkTraceMs);
    if (!problems.empty())
        std::printf("  not as expected:\n%s", problems.c_str());
    return 0;
}
