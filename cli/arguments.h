#pragma once
// vqr-setup's command line: a command and its options, checked before anything
// is opened or sent.
//
//   vqr-setup [OPTIONS] COMMAND [OPTIONS]
//   commands: test, defaults, msw, maker-area, apply, status, ports
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "serial/comm_types.h"

namespace cli {

struct Invocation {
    std::string command; // empty with --help alone
    bool help = false;
    bool version = false;
    bool json = false;
    bool quiet = false; // no step lines on standard error; errors still
    // --code-table list, --international list: print the names, send nothing
    bool listCodeTables = false;
    bool listInternational = false;
    std::optional<std::string> settingsPath;
    std::optional<std::string> logPath;
    std::optional<std::string> tracePath; // the decoded line trace; "-": standard error
    // The port: COMn (portNo) or an absolute device path.
    std::optional<int> portNo;
    std::optional<std::string> devicePath;
    std::optional<int> bitRate;
    std::optional<int> dataBits;
    std::optional<TCommParityBits> parity;
    std::optional<TCommStopBits> stopBits;
    // defaults
    std::optional<int> codeTable;
    std::optional<int> international;
    std::optional<bool> factorySetting; // --factory (true) or --change (false)
    bool noInit = false;
    // msw
    std::optional<bool> powerOnStatus, smallBuffer, pass20x2, pass256x64, macro;
    std::optional<bool> emulate41x; // --emulate on: VQ-R41x indication; off: VQ-R31x
    // maker-area, as the display stores them (single-byte text)
    std::optional<std::string> makerName, modelName, serialNumber;
    // apply: the set-ups it runs, each named by --defaults, --msw or
    // --maker-area or by one of its own options.
    bool applyDefaults = false, applyMsw = false, applyMakerArea = false;
    bool force = false; // apply: send every set-up named, whatever the record has
    bool check = false; // apply: say what would be sent; open nothing, send nothing
    // The record of what each display holds: a file, or "none" for no record;
    // unset: the platform's place.
    std::optional<std::string> statePath;
};

// The set-ups a run stores: the command's own, or apply's in the window's
// page order (Command default, MSW, Display Information), each by the name of
// its single command.
std::vector<std::string> SetUpsOf(const Invocation& inv);

struct ParsedArguments {
    std::optional<Invocation> invocation;
    std::string error; // names the argument, when invocation is none
};

// Every option may be given more than once: the last one counts, for what is
// printed, sent and logged alike.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The text of --code-table list and --international list: each name with its
// index, one a line ("2  PC850 (Multilingual)").
std::string CodeTableList();
std::string InternationalList();

// The text of --version.
std::string VersionText();

// The text of --help.
std::string UsageText();

} // namespace cli
