// vqr-setup: the tool's operations without a window, for terminals reached over
// ssh and for production lines. `vqr-setup --help` lists the commands.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/setup_program.h"
#include "cli/state_record.h"
#include "cli/stop_signals.h"
#include "platform/worker_thread.h"

int main(int argc, char** argv)
{
    cli::InstallStopSignals();
    const cli::ConsoleSession console;
    const std::vector<std::string> args = cli::ProgramArguments(argc, argv);
    int status = 0;
    {
        cli::SetupProgram program(std::cout, std::cerr);
        program.StopRequested = [] { return cli::StopSignal() != 0; };
        program.StopSignal = [] { return cli::StopSignal(); };
        program.DefaultState = cli::DefaultStatePath();
        if (program.DefaultState.empty())
            program.NoDefaultState = cli::NoStatePlaceReason();
        cli::OnSecondStop([&program](int sig) { return program.SecondStopJson(sig); });
        // The status is the run's own: the one --json and the log were given.
        status = program.Run(args);
        cli::RunEnded(status);
        cli::OnSecondStop({});
    }
    // Port workers end on their own shortly after the port closes.
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    return status;
}
