// The tool's command-line options.
#include "app/start_options.h"

namespace app {

StartOptions ParseStartOptions(const std::vector<std::string>& args)
{
    StartOptions options;
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--user-settings")
            options.userSettings = true;
        else if (options.error.empty())
            options.error = "unknown argument '" + arg + "' (see --help)";
    }
    return options;
}

std::string StartUsage(const std::string& program)
{
    return "Usage: " + program + " [--user-settings]\n"
           "Checks and sets up the VQ-R730 customer display on a serial port.\n"
           "\n"
           "The settings file R7Custum.ini is read and written in the directory the\n"
           "tool is started from.\n"
           "\n"
           "  --user-settings  use $XDG_CONFIG_HOME/vqr-customize (~/.config/vqr-customize\n"
           "                   when XDG_CONFIG_HOME is unset) for the settings file\n"
           "                   instead, creating it if needed\n"
           "  -h, --help       print this text and exit\n"
           "\n"
           "Qt's own options (-platform, -display, ...) are taken as well.\n";
}

} // namespace app
