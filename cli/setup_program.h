#pragma once
// vqr-setup's run: the arguments checked, the settings read, the display
// controller set up as the window sets it, one operation run through the
// operations layer, and the outcome printed, logged and turned into the exit
// status.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/state_record.h"
#include "display/vqr.h"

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

    // args without the program's name; returns the exit status.
    int Run(const std::vector<std::string>& args);

    // The controller the operation runs on.
    TVQR& Controller() { return device_; }

private:
    int RunOperation(const Invocation& inv);
    int Check(const Invocation& inv, const std::string& port, const std::string& device,
              const std::vector<CheckedSetUp>& setUps);
    int ListPorts(const Invocation& inv);
    int ShowStatus(const Invocation& inv);
    // Refused before anything was sent (64); the hint to --help is for bad arguments.
    int Usage(const std::string& message, bool argumentsHint = true);
    int InterruptedStatus() const;

    bool json_ = false; // --json among the arguments, even where they are refused
    std::ostream& out_;
    std::ostream& err_;
    TVQR device_;
};

} // namespace cli
