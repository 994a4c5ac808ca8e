#include "cli/console.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/utf16_win32.h"

namespace cli {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // main's argv is in the ANSI code page, with what does not fit replaced:
    // the command line itself is UTF-16.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(platform::Utf8FromUtf16(wide[i]));
    ::LocalFree(wide);
    return args;
}

ConsoleSession::ConsoleSession()
{
    // GetConsoleOutputCP is 0 without a console (output to pipes or files,
    // which get the UTF-8 bytes as they are).
    previousOutputCodePage_ = ::GetConsoleOutputCP();
    if (previousOutputCodePage_ != 0 && previousOutputCodePage_ != CP_UTF8)
        ::SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession()
{
    if (previousOutputCodePage_ != 0 && previousOutputCodePage_ != CP_UTF8)
        ::SetConsoleOutputCP(previousOutputCodePage_);
}

} // namespace cli
