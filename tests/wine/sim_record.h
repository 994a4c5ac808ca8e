#pragma once
// What vqr-sim received, from its --record file, set against an operation's
// timeline: the same bytes in the same order, and at each of the timeline's
// pauses a gap of that length on the line (see Mismatch for how short the far
// end may see one). Seen from the far end of the line,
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
// least its length and not far beyond it, and no gap as long as the shortest
// pause where the timeline has none.
//
// How short a gap may be. A pause starts once the packet before it has left the
// program's transmit worker, that is once its last byte was written to the
// line (the pseudo-terminal behind Wine's COM port), so on the line the gap is
// never shorter than the pause, however loaded the machine: a late worker or
// sleep only lengthens it. The far end, though, stamps each byte when its read
// returns, late by its own read latency L: the gap it records is
//   far(B) - far(A) = (sent(B) + L(B)) - (sent(A) + L(A)) >= pause - L(A),
// short by at most how late it read the byte before the pause. Where the
// writing program's own record of its writes is given (sent: the modem-line
// library's VQR_MODEM_RECORDS, stamped on the writing thread as each write
// returns) and holds the same bytes, L(A) = far(A) - sent(A) is measured for
// each pause and the gap must be at least the pause less it (less 1 ms for the
// stamps' rounding): far(B) - sent(A) >= pause. Without it L(A) is taken as
// FarEndLatencyMs, what the far end's read latency stays under on a machine not
// overloaded (bench/wine/far_end_latency_bench.cpp: a worst of about 2.5 ms
// alone, while on two cores shared with CPU hogs it reached 200 ms, which no
// constant short of the pause itself covers).
constexpr int FarEndLatencyMs = 15;

inline std::string Mismatch(const std::vector<Received>& got, const std::vector<ExpectedByte>& want,
                            const std::vector<Received>& sent = {})
{
    std::string bytesGot, bytesWant, bytesSent;
    for (const Received& r : got)
        bytesGot += Hex(r.byte) + " ";
    for (const ExpectedByte& e : want)
        bytesWant += Hex(e.byte) + " ";
    for (const Received& r : sent)
        bytesSent += Hex(r.byte) + " ";
    if (bytesGot != bytesWant)
        return "other bytes:\n--- expected\n" + RenderExpected(want) + "--- received\n" + RenderReceived(got);
    const bool measured = bytesSent == bytesGot;
    for (size_t i = 1; i < got.size(); ++i) {
        const long long gapUs = got[i].us - got[i - 1].us;
        const long long gapMs = gapUs / 1000;
        const int pause = want[i].pauseMs;
        // How late the far end read the byte before the gap.
        const long long lateUs = measured ? std::max(0LL, got[i - 1].us - sent[i - 1].us) : FarEndLatencyMs * 1000LL;
        const bool longEnough = gapUs + lateUs >= pause * 1000LL - (measured ? 1000 : 0);
        const bool fits = pause > 0 ? longEnough && gapMs <= pause + std::max(100, pause / 2) : gapMs < 100;
        if (!fits)
            return "before byte " + std::to_string(i) + " (" + Hex(got[i].byte) + "): a gap of " +
                   std::to_string(gapMs) + " ms (the far end " + (measured ? "read" : "taken to read") +
                   " the byte before " + std::to_string(lateUs / 1000) + " ms late) where the timeline has " +
                   (pause > 0 ? "a pause of " + std::to_string(pause) + " ms" : std::string("none")) +
                   "\n--- expected\n" + RenderExpected(want) + "--- received\n" + RenderReceived(got);
    }
    return {};
}

} // namespace wine
