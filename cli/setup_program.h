#pragma once
// vqr-setup's run: the arguments checked, the settings read, the display
// controller set up as the window sets it, one operation run through the
// operations layer, and the outcome printed, logged and turned into the exit
// status.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/state_record.h"
#include "display/vqr.h"
#include "operations/setup_operations.h"
#include "serial/failed_open.h"

namespace cli {

struct Invocation;

// A set-up as apply --check sees it.
struct CheckedSetUp {
    std::string name;
    NamedValues values;
    std::optional<RecordedSetUp> before;
    bool unchanged = false;
};

class SetupProgram {
public:
    SetupProgram(std::ostream& out, std::ostream& err);
    ~SetupProgram();

    // Asked between two commands of the operation; true stops it there.
    std::function<bool()> StopRequested;
    // The signal that asked for the stop, for the exit status 128 + it; none
    // (or 0) stands for Ctrl-C.
    std::function<int()> StopSignal;

    // The record's place when --state is not given; empty: no record.
    std::string DefaultState;
    // Why there is no such place (no HOME): a set-up without --state is then
    // refused (73), since a later run would know nothing of it. Empty with an
    // empty DefaultState: no record, as in tests.
    std::string NoDefaultState;

    // The --json object of a run that a second stop ends at once, wherever it
    // stands (the set-up under way as interrupted); empty when there is none
    // to give (no --json, or the run's own object is printed). Called from
    // any thread.
    std::string SecondStopJson(int sig);

    // args without the program's name; returns the exit status.
    int Run(const std::vector<std::string>& args);

    // The controller the operation runs on.
    TVQR& Controller() { return device_; }

private:
    // A set-up as the run plans it, and as it ran.
    struct Planned {
        std::string name;
        NamedValues values;
        std::optional<RecordedSetUp> before;
        bool unchanged = false;
    };
    struct Ran {
        operations::RunFacts facts;
        std::chrono::milliseconds elapsed{};
        int status = 0;
        std::optional<serial::OpenFailure> openFailure; // why the port did not open
    };
    // What --json says of a run, as far as it went.
    struct RunSoFar {
        const Invocation* inv;
        std::string portGiven;
        std::string device;
        std::vector<Planned> planned;
        std::vector<std::optional<Ran>> ran; // none: left out, as the record has it
        int status = 0;
        bool hasLog = false;
        bool logWritten = true;
        std::optional<std::string> state; // the record's file
        std::string recordError;          // why a write of it failed
    };
    static std::string RunJson(const RunSoFar& run);
    int CannotRecord(const std::string& error);
    std::string StateFileRefusal(const Invocation& inv, const std::string& path) const;

    int RunOperation(const Invocation& inv);
    int Check(const Invocation& inv, const std::string& port, const std::string& device,
              const std::vector<CheckedSetUp>& setUps);
    int ListPorts(const Invocation& inv);
    int ShowStatus(const Invocation& inv);
    // Refused before anything was sent (64); the hint to --help is for bad arguments.
    int Usage(const std::string& message, bool argumentsHint = true);
    int InterruptedStatus() const;

    bool json_ = false; // --json among the arguments, even where they are refused
    // The run as far as it went, for a second stop; done once its own object is out.
    struct {
        std::mutex mutex;
        std::optional<RunSoFar> run;
        std::optional<std::chrono::steady_clock::time_point> began; // of the set-up under way
        bool done = false;
    } secondStop_;
    std::ostream& out_;
    std::ostream& err_;
    TVQR device_;
};

} // namespace cli
