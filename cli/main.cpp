// vqr-setup: the tool's operations without a window, for terminals reached over
// ssh and for production lines. `vqr-setup --help` lists the commands.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "cli/setup_program.h"
#include "cli/stop_signals.h"
#include "platform/worker_thread.h"

int main(int argc, char** argv)
{
    cli::InstallStopSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 0;
    {
        cli::SetupProgram program(std::cout, std::cerr);
        program.StopRequested = [] { return cli::StopSignal() != 0; };
        status = program.Run(args);
    }
    // Port workers end on their own shortly after the port closes.
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    if (const int sig = cli::StopSignal(); sig != 0 && status != 64)
        return 128 + sig;
    return status;
}
