#include "cli/platform_texts.h"

namespace cli {

const char* PortForms()
{
    return "COM1 to COM9 or a port name (COM12, \\\\.\\COM12)";
}

const char* PortHelpLine()
{
    return "  --port COMn|NAME      COM1 to COM9 or a port name: COM12, \\\\.\\COM12 (default\n"
           "                        COM1); 'vqr-setup ports' and the Device Manager list them\n";
}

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
