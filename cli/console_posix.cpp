/*
 * Copies the arguments after argv[0] unchanged and gives the console session nothing to do.
 */
#include "cli/console.h"

namespace cli {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

} // namespace cli
