#pragma once
// vqr-setup's command line: a command and its options, checked before anything
// is opened or sent.
//
//   vqr-setup COMMAND [OPTIONS]
//   commands: test, defaults, msw, maker-area, ports
#include <optional>
#include <string>
#include <vector>

#include "serial/comm_types.h"

namespace cli {

struct Invocation {
    std::string command; // empty with --help alone
    bool help = false;
    bool json = false;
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
};

struct ParsedArguments {
    std::optional<Invocation> invocation;
    std::string error; // names the argument, when invocation is none
};

ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

} // namespace cli
