// The window program's command-line options and their usage text.
#include "window/start_options.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "display/line_trace.h"
#include "settings/stored_settings.h"

namespace window {

// Walks the arguments once, left to right, and goes on after an error, so a --help that follows an
// unknown argument is still noticed. Options may repeat: the last valid --trace wins.
StartOptions ParseStartOptions(const std::vector<std::string>& args)
{
    StartOptions options;
    // Only the first refusal is kept; later ones leave the message as it is.
    auto refuse = [&](const std::string& error) {
        if (options.error.empty())
            options.error = error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            options.help = true;
        } else if (arg == "--user-settings") {
            options.userSettings = true;
        } else if (arg == "--trace" || arg.rfind("--trace=", 0) == 0) {
            const bool joined = arg != "--trace";
            // The separate form needs a following argument; this test keeps args[++i] below within
            // the list.
            if (!joined && i + 1 >= args.size()) {
                refuse("--trace needs a file name, or - for standard error");
                continue;
            }
            // The joined form drops the 8 characters of "--trace=", so "--trace=a.txt" gives
            // "a.txt". The other form consumes the next argument whatever it looks like: "--trace
            // --help" names a file "--help" and shows no help. An empty name can come from either
            // form.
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

namespace {

// A terminal's lines stay below 80 columns; an option's text starts in column 20.
constexpr size_t TerminalWidth = 79;
constexpr size_t OptionIndent = 2;
constexpr size_t OptionTextColumn = 19;

// The words of text in lines of at most width columns, each after indent
// spaces but the first, which continues what stands before it in its line.
std::string Wrapped(const std::string& text, size_t first, size_t indent, size_t width)
{
    std::string out;
    // Counts bytes, so text with multi-byte UTF-8 characters wraps earlier than its visible width
    // requires.
    size_t column = first;
    bool lineEmpty = true;
    for (size_t at = 0; at < text.size();) {
        // The last word has no space after it: find then gives npos, which min cuts to the text's
        // size.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        // The 1 is the joining space. With width 79 and column 74, a 4-byte word still fits (74 +
        // 1 + 4 = 79) and a 5-byte word starts a new line. A word too long for any line stays
        // whole, since an empty line is never broken.
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out;
}

} // namespace

std::string StartUsage(const std::string& program, const UsageFacts& facts, UsageLayout layout)
{
    const std::string synopsis = "Usage: " + program + " [--user-settings] [--trace FILE]";
    const std::string purpose = "Checks and sets up the VQ-R730 customer display on a serial port.";
    const std::string settingsFile = std::string("The settings file ") + settings::SettingsFileName +
                                     " is read and written in the folder the tool is started from." +
                                     (facts.settingsFolderNote.empty() ? "" : " " + facts.settingsFolderNote);
    // The texts carry no closing full stop, because the box layout adds one.
    const std::pair<std::string, std::string> options[] = {
        {"--user-settings",
         "use " + facts.userSettingsFolder + " for the settings file instead, creating it if needed"},
        {"--trace FILE", "append a decoded trace of the serial line to FILE (- for standard error): each packet "
                         "and answer with its time"},
        {"-h, --help, /?", "show this text and exit"},
    };

    std::string out;
    if (layout == UsageLayout::Terminal) {
        out = synopsis + "\n" + purpose + "\n\n" + Wrapped(settingsFile, 0, 0, TerminalWidth) + "\n\n";
        for (const auto& [name, text] : options) {
            std::string line = std::string(OptionIndent, ' ') + name;
            // Pads to the text column but keeps at least two spaces after the name: "
            // --user-settings" is 17 long and just reaches 19. A longer name would push its own
            // first line right, and line.size() tells Wrapped where that line starts.
            line.resize(std::max(OptionTextColumn, line.size() + 2), ' ');
            out += line + Wrapped(text, line.size(), OptionTextColumn, TerminalWidth) + "\n";
        }
        if (!facts.toolkitOptions.empty())
            out.append("\n").append(Wrapped(facts.toolkitOptions, 0, 0, TerminalWidth)).append("\n");
    } else {
        out = synopsis + "\n\n" + purpose + "\n\n" + settingsFile + "\n\n";
        for (const auto& [name, text] : options)
            out += name + ": " + text + ".\n";
        if (!facts.toolkitOptions.empty())
            out += "\n" + facts.toolkitOptions + "\n";
        out.pop_back(); // a box shows no empty last line
    }
    return out;
}

std::shared_ptr<display::LineTrace> OpenStartTrace(const StartOptions& options, std::string& error)
{
    // Cleared first, so that null with an empty error means no trace was asked for.
    error.clear();
    if (options.tracePath.empty())
        return nullptr;
    std::string reason;
    auto trace = display::LineTrace::OpenFile(options.tracePath, reason);
    if (!trace)
        error = "--trace " + reason;
    return trace;
}

} // namespace window
