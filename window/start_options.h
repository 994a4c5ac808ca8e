#pragma once
// The window program's own command-line options and their texts, the same for
// every toolkit: the arguments come as UTF-8, after a toolkit has taken its own
// out of the list.
#include <memory>
#include <string>
#include <vector>

namespace display {
class LineTrace;
}

namespace window {

struct StartOptions {
    // -h, --help or /?.
    bool help = false;
    // Keep the settings file in the user's settings folder rather than in the
    // folder the tool was started from (the launchers installed with it ask
    // for this).
    bool userSettings = false;
    // --trace FILE: a decoded trace of the line appended to FILE ("-": standard error).
    std::string tracePath;
    // Empty when the arguments were understood; otherwise names the first that was not.
    std::string error;
};

StartOptions ParseStartOptions(const std::vector<std::string>& args);

// How the usage text is laid out: for a terminal, wrapped to its width with the
// options in a column; for a message box, which wraps its own lines, one line
// to a paragraph and to an option.
enum class UsageLayout { Terminal, Box };

// What the program where it runs adds to the usage text: the folder
// --user-settings names, and a paragraph on options the toolkit takes (empty: none).
struct UsageFacts {
    std::string userSettingsFolder;
    std::string toolkitOptions;
};

// The text --help shows.
std::string StartUsage(const std::string& program, const UsageFacts& facts, UsageLayout layout);

// The trace the options name, opened for appending before the window opens; null
// when they name none, and null with error set when it cannot be written.
std::shared_ptr<display::LineTrace> OpenStartTrace(const StartOptions& options, std::string& error);

} // namespace window
