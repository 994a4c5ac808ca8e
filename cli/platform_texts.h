#pragma once
// The few lines of vqr-setup's texts that differ between Linux
// (platform_texts_posix.cpp) and Windows (platform_texts_win32.cpp).
namespace cli {

// What --port takes, for its error: "takes " + this.
const char* PortForms();
// Why --port COMn beyond the ports this platform names itself is refused.
const char* PortBeyondNamedRefusal();
// The help's line for --port.
const char* PortHelpLine();
// The help's words for where the record lives without --state (one line, up
// to the help's right margin; a second one indented as the help's are).
const char* StateHelpPlace();
// The help's last lines: the statuses of a stopped run.
const char* StopStatusesHelp();

} // namespace cli
