#pragma once
// Ctrl-C (SIGINT), a hang-up (SIGHUP) and SIGTERM: the first asks the running
// operation to stop at its next command boundary, where it leaves the setting
// mode it entered; a second one ends the program at once. SIGPIPE is ignored:
// a closed standard output or error only loses text, the run goes on to its end.
//
// The signals are blocked in every thread and taken by one thread of their own,
// so that the program's threads never run inside a handler.
namespace cli {

// Call first in main, before any other thread is started.
void InstallStopSignals();
// The signal that asked for the stop, or 0.
int StopSignal();
// The run is over: a stop that arrives from now on changes nothing.
void RunEnded();

// What the first Ctrl-C says on standard error (and SIGHUP, SIGTERM their own).
const char* StopNotice(int sig);

// How long after the first stop signal the program ends in any case, whatever
// it waits for (a log file another program keeps locked, an output nobody reads).
constexpr int StopDeadlineSeconds = 60;

} // namespace cli
