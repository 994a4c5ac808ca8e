#pragma once
// The display simulator on an in-process virtual line, for tests and benchmarks.
//
//   sim::InProcessDisplay display(1);          // COM1 is now the simulated display
//   display.setBusyLine(sim::BusyLine::Cts);   // its busy signal drives the port's CTS
//   ... run the controller on COM1 ...
//   EXPECT_EQ(display.state().msw(1), 0x01);
//
// The constructor creates a virtual line with modem lines, puts it in the port
// table as COMn and answers through the line's data handler (on the port's transmit
// thread). The destructor takes the line out of the port table again. Every
// accessor and setter may be called from any thread.
//
// Answers leave the display as from a UART: one byte at a time, a character time
// apart at the bit rate and frame the port has set on the line (about 1 ms a byte
// at 9600 bit/s, 8N1). Late answers wait out their delay first. Pacing::Instant
// hands every answer over in one piece, at once. Pacing::Held keeps each answer
// until releaseAnswers(), then hands it over in one piece: for a caller that
// moves the line's time on itself (a dry run on a virtual clock).
//
// Busy line: the display raises the lines its busy signal is wired to while it is
// ready and drops them while it signals busy (after US v 1, until US v 0). A line
// not wired stays off; note that a port under RTS/CTS flow control then holds its
// output until its time-out, as it would on a real line with CTS not connected.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/display_keys.h"
#include "sim/display_model.h"

namespace serial {
class VirtualLine;
}

namespace sim {

enum class BusyLine { Dsr, Cts, Both, None };
enum class Pacing { LineRate, Instant, Held };

class InProcessDisplay {
public:
    explicit InProcessDisplay(int portNo = 1, BusyLine busyLine = BusyLine::Both,
                              Pacing pacing = Pacing::LineRate);
    ~InProcessDisplay();
    InProcessDisplay(const InProcessDisplay&) = delete;
    InProcessDisplay& operator=(const InProcessDisplay&) = delete;

    int portNo() const { return portNo_; }
    // The line itself, for what the simulator does not cover (packets(), trace(),
    // setModemLines(false) to act like a pseudo-terminal, hangUp() ...).
    std::shared_ptr<serial::VirtualLine> line() const;

    // ---- settings ----
    void setBusyLine(BusyLine busyLine); // applied to the line at once
    BusyLine busyLine() const;
    void setPacing(Pacing pacing); // for the answers that start after the call
    Pacing pacing() const;
    void setModelName(const std::string& name); // answer to code 0x43; "VQ-R730" by default
    void setFaults(const Faults& faults);
    Faults faults() const;
    void setKeys(const display::DisplayKeys& keys); // the built-in defaults until set
    // Back to power-on (state, counts and log); settings and faults stay.
    void reset();
    // Pacing::Held: hands over every answer held so far, in order; how many.
    size_t releaseAnswers();

    // ---- state ----
    DisplayState state() const; // a consistent copy
    std::array<std::string, DisplayState::Rows> screen() const;
    uint8_t msw(int n) const;
    bool userMode() const;
    bool factoryMode() const;
    bool busy() const;
    int count(Cmd cmd) const;
    std::vector<std::string> log() const;

    // Waits until the state satisfies done (checked after every packet and every
    // piece of an answer sent) or the time-out passes; true when it holds.
    bool waitFor(const std::function<bool(const DisplayState&)>& done, std::chrono::milliseconds timeout) const;
    // Waits until every answer scheduled so far has been sent, to its last byte.
    bool waitAnswersSent(std::chrono::milliseconds timeout) const;

private:
    struct Core;
    const int portNo_;
    std::shared_ptr<Core> core_;
};

} // namespace sim
