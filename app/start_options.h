#pragma once
// The tool's own command-line options, read after Qt has taken its own
// (-platform, -display, ...) out of the argument list.
#include <string>
#include <vector>

namespace app {

struct StartOptions {
    bool help = false;
    // Keep the settings file in the user's configuration folder rather than in
    // the directory the tool was started from (the desktop entry asks for this).
    bool userSettings = false;
    // --trace FILE: a decoded trace of the line appended to FILE ("-": standard error).
    std::string tracePath;
    // Empty when the arguments were understood.
    std::string error;
};

StartOptions ParseStartOptions(const std::vector<std::string>& args);

// The text --help prints.
std::string StartUsage(const std::string& program);

} // namespace app
