#pragma once
// What vqr-sim received, from its --record file, set against an operation's
// timeline: the same bytes in the same order, and at each of the timeline's
// pauses a gap of that length on the line. Seen from the far end of the line,
// packets run together and the pauses before the first byte and after the last
// (the port's opening and closing) leave no trace; every other pause does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/timeline.h"

namespace wine {

struct Received {
    long long us; // when the read returned, monotonic
    uint8_t byte;
};

// The bytes recorded from the file's offset on.
inline std::vector<Received> ReadRecord(const std::string& path, std::streamoff from)
{
    std::vector<Received> out;
    std::ifstream in(path, std::ios::binary);
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long us = 0;
        if (!(fields >> us))
            continue;
        std::string hex;
        while (fields >> hex)
            out.push_back({us, static_cast<uint8_t>(std::stoul(hex, nullptr, 16))});
    }
    return out;
}

inline std::streamoff RecordSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// Each byte of a timeline with the pauses that stand before it since the
// byte before (0: none).
struct ExpectedByte {
    uint8_t byte;
    int pauseMs;
};

inline std::vector<ExpectedByte> Flatten(const timeline::Timeline& steps)
{
    std::vector<ExpectedByte> out;
    int pending = 0;
    for (const timeline::Step& s : steps) {
        if (s.kind == timeline::Step::Pause) {
            pending += s.ms;
            continue;
        }
        for (uint8_t b : s.bytes) {
            out.push_back({b, out.empty() ? 0 : pending});
            pending = 0;
        }
    }
    return out;
}

// The sum of a timeline's pauses: what an operation takes at the least.
inline int PausesMs(const timeline::Timeline& steps)
{
    int ms = 0;
    for (const timeline::Step& s : steps)
        if (s.kind == timeline::Step::Pause)
            ms += s.ms;
    return ms;
}

inline std::string Hex(uint8_t b)
{
    char two[4];
    std::snprintf(two, sizeof two, "%02X", b);
    return two;
}

// The bytes one to a line-run, a gap of 50 ms or more on a line of its own.
inline std::string RenderReceived(const std::vector<Received>& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            const long long gap = (bytes[i].us - bytes[i - 1].us) / 1000;
            if (gap >= 50)
                out += "\n" + std::to_string(gap) + " ms\n";
            else
                out += ' ';
        }
        out += Hex(bytes[i].byte);
    }
    return out + "\n";
}

inline std::string RenderExpected(const std::vector<ExpectedByte>& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += bytes[i].pauseMs > 0 ? "\n" + std::to_string(bytes[i].pauseMs) + " ms\n" : " ";
        out += Hex(bytes[i].byte);
    }
    return out + "\n";
}

// Empty when the line saw the timeline: its bytes, each pause as a gap of at
// least its length (less a little: a pause starts when its packet is handed to
// the port, before the last byte is on the line) and not far beyond it, and no
// gap as long as the shortest pause where the timeline has none.
inline std::string Mismatch(const std::vector<Received>& got, const std::vector<ExpectedByte>& want)
{
    std::string bytesGot, bytesWant;
    for (const Received& r : got)
        bytesGot += Hex(r.byte) + " ";
    for (const ExpectedByte& e : want)
        bytesWant += Hex(e.byte) + " ";
    if (bytesGot != bytesWant)
        return "other bytes:\n--- expected\n" + RenderExpected(want) + "--- received\n" + RenderReceived(got);
    for (size_t i = 1; i < got.size(); ++i) {
        const long long gapMs = (got[i].us - got[i - 1].us) / 1000;
        const int pause = want[i].pauseMs;
        const bool fits = pause > 0 ? gapMs >= pause - 15 && gapMs <= pause + std::max(100, pause / 2) : gapMs < 100;
        if (!fits)
            return "before byte " + std::to_string(i) + " (" + Hex(got[i].byte) + "): a gap of " +
                   std::to_string(gapMs) + " ms where the timeline has " +
                   (pause > 0 ? "a pause of " + std::to_string(pause) + " ms" : std::string("none")) +
                   "\n--- expected\n" + RenderExpected(want) + "--- received\n" + RenderReceived(got);
    }
    return {};
}

} // namespace wine
