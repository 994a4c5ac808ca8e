// The tool's command-line options.
#include "app/start_options.h"

namespace app {

StartOptions ParseStartOptions(const std::vector<std::string>& args)
{
    StartOptions options;
    // Keeps the first error only. Parsing goes on after a refusal, so a --help behind a bad
    // argument is still noticed.
    auto refuse = [&](const std::string& error) {
        if (options.error.empty())
            options.error = error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--user-settings") {
            options.userSettings = true;
        } else if (arg == "--trace" || arg.rfind("--trace=", 0) == 0) {
            // The name comes either joined or as the next argument. Other words that merely begin
            // with --trace, such as "--tracer", match neither form and are refused as unknown.
            const bool joined = arg != "--trace";
            if (!joined && i + 1 >= args.size()) {
                refuse("--trace needs a file name, or - for standard error");
                continue;
            }
            // "--trace=" is 8 characters long, so "--trace=a.txt" gives "a.txt" and a bare
            // "--trace=" gives an empty name. The separate form steps i past the name, whatever it
            // looks like: "--trace --help" traces to a file called "--help". When the option is
            // repeated, the last usable name wins.
            const std::string path = joined ? arg.substr(8) : args[++i];
            if (path.empty())
                refuse("--trace needs a file name, or - for standard error");
            else
                options.tracePath = path;
        } else {
            refuse("unknown argument '" + arg + "' (see --help)");
        }
    }
    return options;
}

std::string StartUsage(const std::string& program)
{
    return "Usage: " + program + " [--user-settings] [--trace FILE]\n"
           "Checks and sets up the VQ-R730 customer display on a serial port.\n"
           "\n"
           "The settings file R7Custum.ini is read and written in the directory the\n"
           "tool is started from.\n"
           "\n"
           "  --user-settings  use $XDG_CONFIG_HOME/vqr-customize (~/.config/vqr-customize\n"
           "                   when XDG_CONFIG_HOME is unset) for the settings file\n"
           "                   instead, creating it if needed\n"
           "  --trace FILE     append a decoded trace of the serial line to FILE (- for\n"
           "                   standard error): each packet and answer with its time\n"
           "  -h, --help       print this text and exit\n"
           "\n"
           "Qt's own options (-platform, -display, ...) are taken as well.\n";
}

} // namespace app
