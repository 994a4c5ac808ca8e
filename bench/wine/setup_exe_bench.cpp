// vqr-setup.exe under Wine beside the Linux vqr-setup, in one run: each
// operation's wall time (its own elapsed_ms, from the port's opening to its
// closing) set against the sum of the fixed pauses its timeline holds. Goal:
// at most 1.01 times the pauses. The process's whole time, Wine's start
// included, is shown beside it.
//
// Each run is also held to the timeline table by what vqr-sim received, so the
// pauses it is set against are the ones the run took.
//
//   scripts/test-windows --bench [--runs N]
// (which sets up Wine's COM2 with vqr-sim and passes the programs:)
//   setup_exe_bench --exe vqr-setup.exe --port COM2 --record COM2-SIM-RECORD
//                   --linux vqr-setup --sim vqr-sim
//                   [--shim modem_lines_shim.so --modem-state FILE] [--runs N]
//
// With --shim the Linux program's line has modem lines as Wine's COM2 has:
// its vqr-sim drives DSR in the state file, and the modem-line library, loaded
// into the Linux program, serves it on the pseudo-terminal, so both programs
// run the table's timeline (the busy probe included).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/operations/operation_timelines.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/setup_exe_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ChildProgram;
using wine::WineProgram;

struct Options {
    std::string exe, port = "COM2", record, linuxSetup, sim, shim, modemState;
    int runs = 3;
};

struct Sample {
    bool ok = false;
    long long elapsedMs = 0;
    long long processMs = 0;
    std::string problem;
};

Sample RunOnce(const std::string& program, std::vector<std::string> args, const std::string& record,
               const timeline::Case& c)
{
    Sample s;
    const wine::RecordFrom recorded(record);
    const auto began = Clock::now();
    ChildProgram child(program, args);
    const int status = child.wait();
    s.processMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    const auto out = child.outputLines();
    if (status != 0 || out.size() != 1) {
        s.problem = "exit status " + std::to_string(status);
        return s;
    }
    const auto json = nlohmann::json::parse(out[0], nullptr, false);
    if (json.is_discarded() || !json.contains("elapsed_ms")) {
        s.problem = "no JSON: " + out[0];
        return s;
    }
    s.elapsedMs = json["elapsed_ms"].get<long long>();
    s.problem = recorded.mismatch(c);
    s.ok = s.problem.empty();
    return s;
}

long long Median(std::vector<long long> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--exe") o.exe = v;
        else if (a == "--port") o.port = v;
        else if (a == "--record") o.record = v;
        else if (a == "--linux") o.linuxSetup = v;
        else if (a == "--sim") o.sim = v;
        else if (a == "--shim") o.shim = v;
        else if (a == "--modem-state") o.modemState = v;
        else if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
        else return false;
    }
    return (argc % 2) == 1 && !o.exe.empty() && !o.record.empty() && !o.linuxSetup.empty() && !o.sim.empty() &&
           o.shim.empty() == o.modemState.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: setup_exe_bench --exe EXE --record FILE --linux VQR-SETUP --sim VQR-SIM "
                             "[--port COMn] [--shim SHIM --modem-state FILE] [--runs N]\n");
        return 64;
    }
    // The Linux program's display: a vqr-sim of its own on a pseudo-terminal.
    // A pseudo-terminal has no modem lines: without the modem-line library the
    // Linux program finds no handshake line, leaves out the busy probe (600 ms
    // of pauses fewer than the table's case) and is reported as "not the
    // table's timeline"; its ratio is then against the table's pauses, not its own.
    testsupport::TempDir dir;
    const std::string linuxRecord = dir.file("linux.record");
    std::vector<std::string> simArgs{"--busy", "dsr", "--record", linuxRecord};
    if (!o.modemState.empty())
        simArgs.insert(simArgs.end(), {"--modem-state", o.modemState});
    ChildProgram sim(o.sim, simArgs);
    const std::string banner = sim.line(0);
    const std::string device = banner.substr(banner.rfind(' ') + 1);
    // The Linux program, with the library serving its line's modem lines.
    auto linuxRun = [&](std::vector<std::string> args) {
        if (o.shim.empty())
            return std::make_pair(o.linuxSetup, args);
        std::vector<std::string> withEnv{"LD_PRELOAD=" + o.shim, "VQR_MODEM_TTYS=" + device,
                                         "VQR_MODEM_STATES=" + o.modemState, o.linuxSetup};
        withEnv.insert(withEnv.end(), args.begin(), args.end());
        return std::make_pair(std::string("/usr/bin/env"), withEnv);
    };

    std::printf("%-20s %8s   %-22s %-22s %s\n", "operation", "pauses", "Linux vqr-setup", "vqr-setup.exe (Wine)",
                "Wine process");
    bool allWithin = true;
    for (const timeline::Case& c : wine::SetupCasesOnTheSimulatorsLine()) {
        const int pauses = wine::PausesMs(c.expected());
        std::vector<long long> linuxMs, wineMs, wineProcessMs;
        std::string problem;
        for (int r = 0; r < o.runs; ++r) {
            const auto [program, linuxArgs] = linuxRun(wine::CaseArguments(c, device, {"--json", "--quiet"}));
            const Sample l = RunOnce(program, linuxArgs, linuxRecord, c);
            std::vector<std::string> args = wine::CaseArguments(c, o.port, {"--json", "--quiet"});
            args.insert(args.begin(), o.exe);
            const Sample w = RunOnce(WineProgram(), args, o.record, c);
            if (!l.ok)
                problem += "Linux: " + l.problem + "\n";
            if (!w.ok)
                problem += "Wine: " + w.problem + "\n";
            linuxMs.push_back(l.elapsedMs);
            wineMs.push_back(w.elapsedMs);
            wineProcessMs.push_back(w.processMs);
        }
        const double lr = static_cast<double>(Median(linuxMs)) / pauses;
        const double wr = static_cast<double>(Median(wineMs)) / pauses;
        char l[32], w[32];
        std::snprintf(l, sizeof l, "%lld ms = %.4fx", Median(linuxMs), lr);
        std::snprintf(w, sizeof w, "%lld ms = %.4fx", Median(wineMs), wr);
        std::printf("%-20s %5d ms   %-22s %-22s %lld ms\n", c.name, pauses, l, w, Median(wineProcessMs));
        if (!problem.empty())
            std::printf("  not the table's timeline:\n%s", problem.c_str());
        allWithin = allWithin && problem.empty() && wr <= 1.01 && lr <= 1.01;
    }
    std::printf("medians of %d runs; goal: at most 1.01 times the pauses: %s\n", o.runs,
                allWithin ? "met" : "NOT met");
    std::vector<std::string> ignored;
    sim.stop(ignored);
    return allWithin ? 0 : 1;
}
