#pragma once
// The guest tests' view of the line's far end, which is on the host: requests go
// out as "@@lane ..." lines on the console and each answer comes back on it.
#include <chrono>
#include <cstdint>
#include <string>

namespace lane {

// What the far end received: how many bytes, their hash and the first ones.
struct Received {
    size_t count = 0;
    uint32_t hash = 0;
    std::string head; // up to 64 bytes
};

struct NearLines {
    bool dtr = false;
    bool rts = false;
    unsigned rtsChanges = 0;
    uint64_t bytesRtsOn = 0;
    uint64_t bytesRtsOff = 0;
};

struct LineSettingsSeen {
    unsigned count = 0;
    unsigned bitRate = 0;
    unsigned dataBits = 0;
    char parity = '?';
    unsigned stopBits = 0;
};

// One request and its answer; throws std::runtime_error when the host refuses or
// does not answer within the time-out.
std::string ask(const std::string& request, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The far end's modem lines, e.g. drive("CTS=1 DSR=0").
void drive(const std::string& lines);
NearLines nearLines();
// Which of the far end's lines reach the UART, e.g. wire("DSR=1 CTS=0").
void wire(const std::string& lines);
// Waits until the UART drives the levels, e.g. "RTS=0"; false on time-out.
bool nearLinesReach(const std::string& levels, std::chrono::milliseconds timeout);
LineSettingsSeen settingsSeen();
// Reads up to n bytes, ending once nothing came for the gap.
Received receive(size_t n, std::chrono::milliseconds gap);
void send(const std::string& bytes);
// The far end closes its side of the line and drops its lines.
void hangUp();
// vqr-sim's log: mark the present, then wait for a line with the pattern.
void markSimLog();
std::string simLogLine(const std::string& pattern, std::chrono::milliseconds timeout);

uint32_t fnv1a(const std::string& bytes);

} // namespace lane
