#pragma once
// An observer of what happens on an open port: the open and close with their line
// settings, each transmit packet as the transmit worker finishes it, each chunk of
// bytes as it reaches the input queue, the modem lines the port sets or reads, and
// changes of the line settings and flow control while open.
//
// Threads: events come from the user-interface thread, the transmit worker and
// whichever thread moves received bytes into the input queue, possibly at the same
// time, so a tap locks its own state. It is called while the line is in use (a
// receive chunk even with the backend's own locks held): it must return quickly,
// must not throw, and must never call back into the port.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "serial/comm_types.h"
#include "serial/line_settings.h"

namespace serial {

struct LineEvent {
    // Times are read from the pause clock (platform/pause_clock.h), so that a
    // dry run's shows the pauses as a real run takes them.
    using Clock = std::chrono::steady_clock;

    enum class Kind : uint8_t {
        Opened,      // device, portNo, settings, flowCtrl
        Closed,      // settings, flowCtrl: as they were until the close
        Transmitted, // bytes, sent (false: the packet failed or was discarded)
        Received,    // bytes
        ModemOutput, // line (Rts or Dtr), on
        ModemInput,  // cts, dsr: as read, reported when they differ from the last read
        FlowControl, // flowCtrl, settings: the flow control was applied while open
        Settings,    // settings: the line settings were applied again while open
    };
    enum class Line : uint8_t { Rts, Dtr };

    Kind kind = Kind::Opened;
    Clock::time_point time{};
    // Transmitted and Received: valid during the call only.
    std::span<const uint8_t> bytes;
    bool sent = true;
    // Transmitted: when Write handed the packet over (time: when its write ended).
    Clock::time_point posted{};
    // Opened and Closed.
    int portNo = 0;
    std::string device;
    LineSettings settings;
    TCommFlowCtrls flowCtrl = cfcRtsCts;
    // ModemOutput.
    Line line = Line::Rts;
    bool on = false;
    // ModemInput.
    bool cts = false;
    bool dsr = false;
};

class LineTap {
public:
    virtual ~LineTap() = default;
    virtual void OnLineEvent(const LineEvent& event) noexcept = 0;
};

} // namespace serial
