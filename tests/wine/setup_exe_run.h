#pragma once
// vqr-setup.exe run under Wine against vqr-sim on a COM port, as its tests and
// its benchmark run it: Wine's program, the table's cases that the simulator's
// line can give with their arguments, and what vqr-sim recorded from a point
// on, held to a case's timeline.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/operations/operation_timelines.h"
#include "tests/wine/sim_record.h"

namespace wine {

// Wine's own program: VQR_WINE, else the first wine on the PATH.
inline std::string WineProgram()
{
    if (const char* set = std::getenv("VQR_WINE"); set && *set)
        return set;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/wine";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "/usr/bin/wine";
}

// A line of the Windows C library's output without the CR it puts before LF.
inline std::string WithoutCr(std::string s)
{
    while (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

// The table's cases of vqr-setup that a display that answers, with its busy
// line on DSR, gives.
inline std::vector<timeline::Case> SetupCasesOnTheSimulatorsLine()
{
    std::vector<timeline::Case> cases;
    for (const timeline::Case& c : timeline::Cases) {
        const std::string name = c.name;
        if (name == "CommunicationTest" || name == "MemorySwitches" || name == "DisplayInformation")
            cases.push_back(c);
    }
    return cases;
}

// A case's command line: its command, then the port, then the options given.
inline std::vector<std::string> CaseArguments(const timeline::Case& c, const std::string& port,
                                              const std::vector<std::string>& options)
{
    std::vector<std::string> args = c.cli;
    std::vector<std::string> inserted{"--port", port};
    inserted.insert(inserted.end(), options.begin(), options.end());
    args.insert(args.begin() + 1, inserted.begin(), inserted.end());
    return args;
}

// A whole file's text; empty when there is none.
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What vqr-sim records from the moment this is made, and, where sentPath is
// given, what the program wrote to the line (the modem-line library's record).
class RecordFrom {
public:
    explicit RecordFrom(std::string path, std::string sentPath = {})
        : path_(std::move(path)), from_(RecordSize(path_)), sentPath_(std::move(sentPath)),
          sentFrom_(sentPath_.empty() ? 0 : RecordSize(sentPath_))
    {
    }
    std::vector<Received> received() const { return ReadRecord(path_, from_); }
    std::vector<Received> sent() const
    {
        return sentPath_.empty() ? std::vector<Received>{} : ReadRecord(sentPath_, sentFrom_);
    }
    // Empty when the line saw the case's timeline.
    std::string mismatch(const timeline::Case& c) const { return Mismatch(received(), Flatten(c.expected()), sent()); }

private:
    std::string path_;
    std::streamoff from_;
    std::string sentPath_;
    std::streamoff sentFrom_;
};

} // namespace wine
