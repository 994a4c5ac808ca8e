#pragma once
// What the program gets from its platform at start: its arguments as UTF-8 and
// a console that shows UTF-8. On Linux both are so already (console_posix.cpp);
// on Windows the arguments are taken as UTF-16 from the command line and the
// console's output code page is UTF-8 while the program runs (console_win32.cpp).
#include <string>
#include <vector>

namespace cli {

// The arguments without the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// For the program's lifetime: standard output and error, where they are a
// console, show UTF-8; the console is left as it was at the end.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
    // Only a Windows console has an output code page to give back.
    [[maybe_unused]] unsigned int previousOutputCodePage_ = 0;
};

} // namespace cli
