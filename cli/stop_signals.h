#pragma once
// Ctrl-C (SIGINT) and SIGTERM: the first asks the running operation to stop at
// its next command boundary; a second one ends the program at once.
namespace cli {

void InstallStopSignals();
// The signal that asked for the stop, or 0.
int StopSignal();

} // namespace cli
