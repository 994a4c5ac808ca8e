#pragma once
// vqr-setup's run: the arguments checked, the settings read, the display
// controller set up as the window sets it, one operation run through the
// operations layer, and the outcome printed, logged and turned into the exit
// status.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "display/vqr.h"

namespace cli {

struct Invocation;

class SetupProgram {
public:
    SetupProgram(std::ostream& out, std::ostream& err);
    ~SetupProgram();

    // Asked between two commands of the operation; true stops it there.
    std::function<bool()> StopRequested;
    // The signal that asked for the stop, for the exit status 128 + it; none
    // (or 0) stands for Ctrl-C.
    std::function<int()> StopSignal;

    // args without the program's name; returns the exit status.
    int Run(const std::vector<std::string>& args);

    // The controller the operation runs on.
    TVQR& Controller() { return device_; }

private:
    int RunOperation(const Invocation& inv);
    int ListPorts(const Invocation& inv);
    int Usage(const std::string& message);
    int InterruptedStatus() const;

    std::ostream& out_;
    std::ostream& err_;
    TVQR device_;
};

} // namespace cli
