/*
 * The Linux wording, as string literals that callers need not free.
 */
#include "cli/platform_texts.h"

namespace cli {

const char* PortForms()
{
    return "COM1 to COM9 or an absolute device path";
}

// The numbers are one apart: COM1 is ttyS0 and COM9 is ttyS8.
const char* PortBeyondNamedRefusal()
{
    return "takes COM1 to COM9 on Linux (/dev/ttyS0 to /dev/ttyS8), where only [Ports] in the settings file maps "
           "beyond COM 9: point one of COM1 to COM9 at the device there (COM1=/dev/ttyUSB0), or give the device's "
           "path";
}

const char* PortHelpLine()
{
    return "  --port COMn|PATH      COM1 to COM9 or an absolute device path (default COM1)\n";
}

// Ends without a line break, since the help goes on after the semicolon; the spaces in the
// literals keep the later lines in the help's text column.
const char* StateHelpPlace()
{
    return "/var/lib/vqr-setup/state.json for\n"
           "                        root, else $XDG_STATE_HOME/vqr-setup/state.json\n"
           "                        (~/.local/state/vqr-setup/state.json);";
}

const char* StopStatusesHelp()
{
    return "(the outcome was shown), 129 hang-up, 130 interrupted (Ctrl-C), 143 terminated\n"
           "(SIGTERM): each stops after the current command and leaves the setting mode.\n";
}

} // namespace cli
