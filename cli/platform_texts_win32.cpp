/*
 * The Windows wording, as string literals that callers need not free.
 */
#include "cli/platform_texts.h"

namespace cli {

// The doubled backslashes are C++ escapes: the user reads \\.\COM12.
const char* PortForms()
{
    return "COM1 to COM256 or a port name (\\\\.\\COM12)";
}

const char* PortBeyondNamedRefusal()
{
    return PortForms();
}

const char* PortHelpLine()
{
    return "  --port COMn|NAME      COM1 to COM256 (each beyond COM9 is itself; [Ports]\n"
           "                        maps COM1 to COM9) or a port name such as \\\\.\\COM12\n"
           "                        (default COM1); 'vqr-setup ports' and the Device\n"
           "                        Manager list them\n";
}

// Fits on one line, so it needs no indented continuation; like the other platform's text it ends
// in a semicolon without a line break.
const char* StateHelpPlace()
{
    return "%ProgramData%\\vqr-setup\\state.json;";
}

const char* StopStatusesHelp()
{
    return "(the outcome was shown), 129 the console was closed, 130 interrupted (Ctrl-C\n"
           "or Ctrl-Break), 143 logoff or shutdown: each stops after the current command\n"
           "and leaves the setting mode.\n";
}

} // namespace cli
