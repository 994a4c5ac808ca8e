#pragma once
// What an operation did on the line, in order: every packet as the port wrote it
// and every fixed pause taken on the operation's thread, with its length. The
// pauses come from the platform's sleep observer, the packets from the virtual
// line's trace; nothing is measured by the clock.
//
// At each pause the recorder first lets the packets queued before it reach the
// line, so a pause stands after exactly the packets written before it. The pause
// itself is then taken in real time, as the display needs it.
//
// A timeline is compared as text, one step a line ("1B 40", "300 ms"), so that a
// mismatch shows as a diff of the two sequences.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display_keys.h"
#include "platform/application.h"
#include "serial/commx.h"
#include "serial/virtual_line.h"

namespace timeline {

struct Step {
    enum Kind { Packet, Pause } kind;
    std::vector<uint8_t> bytes; // Packet
    int ms = 0;                 // Pause
};
using Timeline = std::vector<Step>;

inline Step Packet(std::vector<uint8_t> bytes)
{
    return Step{Step::Packet, std::move(bytes), 0};
}
inline Step Text(const std::string& text)
{
    return Packet(std::vector<uint8_t>(text.begin(), text.end()));
}
inline Step Pause(int ms)
{
    return Step{Step::Pause, {}, ms};
}
// Bytes sent one per packet.
inline Timeline EachByte(std::initializer_list<uint8_t> bytes)
{
    Timeline t;
    for (uint8_t b : bytes)
        t.push_back(Packet({b}));
    return t;
}

inline Timeline operator+(Timeline a, const Timeline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The setting modes' entry and exit commands, with the keys in force.
inline Step UserEntry()
{
    const auto k = display::currentDisplayKeys();
    return Packet({0x1F, 0x28, 0x45, 0x03, 0x00, 0x01, k.userEntryWord[0], k.userEntryWord[1]});
}
inline Step UserExit()
{
    const auto k = display::currentDisplayKeys();
    return Packet({0x1F, 0x28, 0x45, 0x04, 0x00, 0x02, k.userExitWord[0], k.userExitWord[1], k.userExitWord[2]});
}
inline Step FactoryGuard(bool entry)
{
    const auto k = display::currentDisplayKeys();
    const auto& g = entry ? k.factoryEntryGuard : k.factoryExitGuard;
    return Packet({0x1C, 0x7C, g[0], g[1], g[2], g[3], g[4], 0x00, 0x00});
}

// The display's own sequences, as every operation sends them.
inline Timeline Initialize()
{
    return {Packet({0x1B, 0x40}), Pause(300), Packet({0x00})};
}
// After a command that changes stored settings.
inline Timeline Drain(int firstPauseMs)
{
    return {Pause(firstPauseMs), Packet({0x00}), Pause(300)};
}
// The busy probe (1) or its release (0).
inline Timeline Probe(uint8_t n)
{
    return Initialize() + EachByte({0x1B, 0x3D, 0x02}) + Timeline{Packet({0x1F, 0x76, n}), Pause(300)};
}
inline Timeline InfoRequest(uint8_t code)
{
    return {Packet({0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, code}), Pause(100)};
}

// Texts of two or more printable characters show as text, other packets in hex.
inline std::string Render(const Timeline& steps)
{
    std::string out;
    for (const Step& s : steps) {
        if (s.kind == Step::Pause) {
            out += std::to_string(s.ms) + " ms\n";
            continue;
        }
        bool printable = s.bytes.size() >= 2;
        for (uint8_t b : s.bytes)
            printable = printable && b >= 0x20 && b < 0x7F;
        if (printable) {
            out += '"';
            out.append(s.bytes.begin(), s.bytes.end());
            out += "\"\n";
            continue;
        }
        std::string hex;
        for (uint8_t b : s.bytes) {
            char two[4];
            std::snprintf(two, sizeof two, "%02X", b);
            if (!hex.empty())
                hex += ' ';
            hex += two;
        }
        out += hex + "\n";
    }
    return out;
}

class Recorder {
public:
    // port gives the port object in use at the moment of a pause (it may be made
    // and dropped during the operation); nullptr when there is none.
    Recorder(std::shared_ptr<serial::VirtualLine> line, std::function<TCommX*()> port)
        : line_(std::move(line)), port_(std::move(port)), thread_(std::this_thread::get_id()),
          firstPacket_(line_->packets().size())
    {
        current_.store(this);
        platform::SetSleepObserver(&OnPause);
    }
    ~Recorder()
    {
        platform::SetSleepObserver(nullptr);
        current_.store(nullptr);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Everything since the recorder was made. Call it once the operation has
    // returned and its last packets have reached the line.
    Timeline steps() const
    {
        const auto packets = line_->packets();
        std::lock_guard lock(mutex_);
        Timeline out;
        size_t next = firstPacket_;
        for (const auto& [afterPackets, ms] : pauses_) {
            for (; next < afterPackets && next < packets.size(); ++next)
                out.push_back(Packet(packets[next]));
            out.push_back(Pause(ms));
        }
        for (; next < packets.size(); ++next)
            out.push_back(Packet(packets[next]));
        return out;
    }

private:
    static void OnPause(int ms)
    {
        if (Recorder* self = current_.load())
            self->pause(ms);
    }
    void pause(int ms)
    {
        // Pauses of other threads (a half-duplex turn-around on the transmit
        // worker) are not the operation's.
        if (std::this_thread::get_id() != thread_)
            return;
        if (TCommX* port = port_())
            port->WaitTransmitIdle(port->TimeOutTrans() + 1000);
        const size_t written = line_->packets().size();
        std::lock_guard lock(mutex_);
        pauses_.emplace_back(written, ms);
    }

    inline static std::atomic<Recorder*> current_{nullptr};
    std::shared_ptr<serial::VirtualLine> line_;
    std::function<TCommX*()> port_;
    std::thread::id thread_;
    size_t firstPacket_;
    mutable std::mutex mutex_;
    std::vector<std::pair<size_t, int>> pauses_; // (packets written before it, length)
};

} // namespace timeline
