#pragma once
// Ctrl-C, a hang-up and a request to terminate: the first asks the running
// operation to stop at its next command boundary, where it leaves the setting
// mode it entered; a second one ends the program at once.
//
// On Linux these are SIGINT, SIGHUP and SIGTERM, taken by one thread of their
// own (stop_signals_posix.cpp; SIGPIPE is ignored there: a closed standard
// output or error only loses text). On Windows they are the console's control
// events (stop_signals_win32.cpp): Ctrl-C and Ctrl-Break stand for Ctrl-C, the
// console's close for a hang-up, a logoff or shutdown for a termination.
#include <functional>
#include <string>

namespace cli {

// The stops by their signal numbers, which make the exit status 128 + it.
constexpr int StopHangUp = 1;     // 129
constexpr int StopInterrupt = 2;  // 130
constexpr int StopTerminate = 15; // 143

// Call first in main, before any other thread is started.
void InstallStopSignals();
// The stop that was asked for (one of the above), or 0.
int StopSignal();
// The run is over with this exit status: a stop that arrives from now on
// changes nothing (on Windows a console that closes now ends the process with it).
void RunEnded(int status);

// What is printed on standard output when a second stop ends the program at
// once (--json's object of the run so far); empty: nothing. Called on the
// thread that takes the stop; set it to an empty function before what it
// uses goes away.
void OnSecondStop(std::function<std::string(int sig)> lastWords);

// What the first Ctrl-C says on standard error (and a hang-up, a termination their own).
const char* StopNotice(int sig);

// How long after the first stop signal the program ends in any case, whatever
// it waits for (a log file another program keeps locked, an output nobody reads).
constexpr int StopDeadlineSeconds = 60;

} // namespace cli
