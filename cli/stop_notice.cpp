/*
 * Maps a stop's signal number to a fixed text ending in a newline, a literal the caller must not
 * free; StopTerminate and any number without a case get the termination text.
 */
#include "cli/stop_signals.h"

namespace cli {

const char* StopNotice(int sig)
{
    switch (sig) {
    case StopInterrupt:
        return "vqr-setup: stopping after the current command, then leaving the setting mode: this takes up to "
               "5 seconds (longer when the line holds the data back). Press Ctrl-C again to quit at once; that may "
               "leave the display in a setting mode.\n";
    case StopHangUp:
        return "vqr-setup: hang-up: stopping after the current command, then leaving the setting mode.\n";
    default:
        return "vqr-setup: terminated: stopping after the current command, then leaving the setting mode.\n";
    }
}

} // namespace cli
