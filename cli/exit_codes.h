#pragma once
// vqr-setup's exit status, one for each way a run can end.
namespace cli {

constexpr int ExitSucceeded = 0;
constexpr int ExitNotFound = 1;      // no display, or another model answered
constexpr int ExitOpenFailed = 2;    // the port could not be opened
constexpr int ExitFailed = 3;        // a failure while writing
constexpr int ExitNotIdentified = 4; // test: a handshake line, but the display did not say who it is
constexpr int ExitUsage = 64;        // bad arguments or files; nothing was sent
constexpr int ExitCantCreate = 73;  // the record could not be written: before a set-up nothing was sent, after
                                     // one it keeps the set-up as begun, so the next run sends it again
constexpr int ExitLogFailed = 74;    // the run's log line could not be written (the outcome went to standard output)
constexpr int ExitInterrupted = 130; // stopped by Ctrl-C; 128 + the signal for SIGHUP (129) and SIGTERM (143)

} // namespace cli
