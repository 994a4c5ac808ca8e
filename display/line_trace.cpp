/*
 * Turns port events into text lines and passes each to a sink: a file opened by OpenFile or a
 * function the caller supplies. OnLineEvent takes the lock and calls handle, which feeds packet
 * bytes to the command or answer decoder, adds the gap and lets write put the time in front.
 * Decoders, counters and times belong to one session: Opened resets them, and after Closed events
 * are ignored until the next Opened. The first failed write stops the trace for good, across
 * sessions too.
 */
#include "display/line_trace.h"

#include <algorithm>
#include <cstdio>

#include "display/trace_file.h"

namespace display {
namespace {

// A packet whose write ended this long after Write handed it over says so (held
// by flow control, a slow line, a busy worker).
constexpr auto HeldLongerThan = std::chrono::milliseconds(20);

double Milliseconds(serial::LineEvent::Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Fixed(double ms)
{
    char text[32];
    // A negative span, which events of several threads arriving out of order can give, is shown as
    // 0.0.
    std::snprintf(text, sizeof text, "%.1f", ms < 0 ? 0.0 : ms);
    return text;
}

} // namespace

LineTrace::LineTrace(Sink sink) : sink_(std::move(sink)) {}

std::shared_ptr<LineTrace> LineTrace::OpenFile(const std::string& path, std::string& error)
{
    const std::shared_ptr<trace_file::File> file = trace_file::Open(path, error);
    if (!file)
        return nullptr;
    // The trace is made without a sink first, because the sink needs a pointer to the trace to
    // leave the error text there. That pointer is weak: the trace owns the sink, so a shared one
    // would form a cycle and neither the trace nor its file would ever be freed.
    auto trace = std::make_shared<LineTrace>(nullptr);
    std::weak_ptr<LineTrace> weak = trace;
    trace->sink_ = [file, weak](const std::string& line) {
        std::string error;
        if (file->write(line, error))
            return true;
        if (auto self = weak.lock())
            self->writeError_ = error; // called with the trace's lock held
        return false;
    };
    return trace;
}

bool LineTrace::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string LineTrace::writeError() const
{
    std::lock_guard lock(mutex_);
    return writeError_;
}

const char* LineTrace::flowControlName(TCommFlowCtrls flow)
{
    switch (flow) {
    case cfcRtsCts: return "RTS/CTS";
    case cfcDtrDsr: return "DTR/DSR";
    case cfcXonXoff: return "XON/XOFF";
    case cfcHalfHigh: return "half duplex, RTS on while sending";
    case cfcHalfLow: return "half duplex, RTS off while sending";
    case cfcNone: return "none";
    }
    // Reached only by a value outside the listed flow controls.
    return "none";
}

std::string LineTrace::describeSettings(const serial::LineSettings& s)
{
    const char parity = s.parity == serial::lineparity::Odd ? 'O' : s.parity == serial::lineparity::Even ? 'E' : 'N';
    const char* stop = s.stopBits == serial::linestop::OneAndHalf ? "1.5" : s.stopBits == serial::linestop::Two ? "2" : "1";
    return std::to_string(s.baudRate) + " bit/s " + std::to_string(s.byteSize) + parity + stop;
}

void LineTrace::OnLineEvent(const serial::LineEvent& event) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        if (failed_)
            return;
        handle(event);
    } catch (...) {
        // A trace that cannot be formatted loses that line; the line itself goes on.
    }
}

// A packet's own time: a transmit packet's is when Write handed it over, so
// that the gaps are the tool's own pauses whenever the worker got to it.
std::string LineTrace::gap(serial::LineEvent::Clock::time_point at)
{
    // The difference is taken before lastPacket_ moves, and lastPacket_ only moves forward. With
    // the last packet at 100 ms, one handed over at 90 ms shows +0.0 and leaves 100 in place, so
    // the next at 130 ms shows +30.0.
    const std::string text = "(+" + Fixed(Milliseconds(at - lastPacket_)) + " ms)";
    lastPacket_ = std::max(lastPacket_, at);
    return text;
}

// Events of several threads take their time before the trace's lock: one that
// lost the race by a few microseconds is shown at the time of the line before,
// so that the times of the file never go back.
void LineTrace::write(serial::LineEvent::Clock::time_point at, const std::string& what, const std::string& text)
{
    at = std::max(at, lastLine_);
    lastLine_ = at;
    char time[32];
    std::snprintf(time, sizeof time, "%10s ms  %-5s ", Fixed(Milliseconds(at - opened_)).c_str(), what.c_str());
    // Without a sink the line is dropped, which does not count as a failure.
    if (sink_ && !sink_(time + text + "\n"))
        failed_ = true;
}

void LineTrace::handle(const serial::LineEvent& event)
{
    using Kind = serial::LineEvent::Kind;
    if (event.kind == Kind::Opened) {
        open_ = true;
        // All three start at the opening time, so the open line reads 0.0 ms and the first
        // packet's gap counts from the open.
        opened_ = lastPacket_ = lastLine_ = event.time;
        // The keys are read once per session: a set changed while the port is open reaches the
        // trace at the next open. Fresh decoders also drop a command or answer left half done by
        // the session before.
        commands_ = CommandDecoder(currentDisplayKeys());
        answers_ = AnswerDecoder();
        packetsOut_ = bytesOut_ = chunksIn_ = bytesIn_ = 0;
        write(event.time, "open", "COM" + std::to_string(event.portNo) + " " + event.device + ", " +
                                 describeSettings(event.settings) + ", flow control " +
                                 flowControlName(event.flowCtrl) + ", at " + trace_file::UtcNow());
        return;
    }
    if (!open_)
        return; // a worker of a session already closed
    switch (event.kind) {
    case Kind::Transmitted: {
        // Packets that were not sent are counted too, with their bytes.
        ++packetsOut_;
        bytesOut_ += event.bytes.size();
        const CommandDecoder::Packet packet = commands_.feed(event.bytes.data(), event.bytes.size());
        std::string names;
        for (const auto& piece : packet.pieces) {
            names += (names.empty() ? "" : "; ") + piece.name;
            // The one link between the two directions: the answer decoder learns here which
            // information code was asked for.
            if (piece.command == Command::InfoRequest && piece.infoCode)
                answers_.expect(piece.infoCode);
        }
        if (commands_.incomplete())
            names += (names.empty() ? "" : "; ") + commands_.partial() + " ... continues";
        // A default time point means that no hand-over time was given; the event's own time then
        // stands in and the delay is zero. Handed over at 100 ms and written at 135 ms, a packet
        // is listed at 100 with "[written 35.0 ms later]"; a delay of exactly 20 ms gets no note.
        const auto posted = event.posted == serial::LineEvent::Clock::time_point{} ? event.time : event.posted;
        if (!event.sent)
            names += " [not sent]";
        else if (event.time - posted > HeldLongerThan)
            names += " [written " + Fixed(Milliseconds(event.time - posted)) + " ms later]";
        // The gap is worked out from the hand-over time itself, while write may move the printed
        // time up to that of the line before.
        write(posted, "tx", packet.dump + "  " + names + "  " + gap(posted));
        return;
    }
    case Kind::Received: {
        ++chunksIn_;
        bytesIn_ += event.bytes.size();
        const auto found = answers_.feed(event.bytes.data(), event.bytes.size());
        std::string names;
        for (const auto& name : found)
            names += (names.empty() ? "" : "; ") + name;
        if (answers_.incomplete())
            names += (names.empty() ? "" : "; ") + std::string("answer ... continues");
        write(event.time, "rx", hexBytes(event.bytes.data(), event.bytes.size()) + "  " + names + "  " + gap(event.time));
        return;
    }
    case Kind::ModemOutput:
        write(event.time, "modem", std::string(event.line == serial::LineEvent::Line::Rts ? "RTS" : "DTR") +
                                  (event.on ? " on" : " off"));
        return;
    case Kind::ModemInput:
        write(event.time, "modem", std::string("CTS ") + (event.cts ? "on" : "off") + ", DSR " + (event.dsr ? "on" : "off") +
                                  " (read)");
        return;
    case Kind::FlowControl:
        write(event.time, "flow", std::string(flowControlName(event.flowCtrl)));
        return;
    case Kind::Settings:
        write(event.time, "line", describeSettings(event.settings));
        return;
    case Kind::Closed: {
        std::string text = "COM" + std::to_string(event.portNo) + ", " + describeSettings(event.settings) +
                           ", flow control " + flowControlName(event.flowCtrl) + "; " + std::to_string(packetsOut_) +
                           " packets (" + std::to_string(bytesOut_) + " bytes) out, " + std::to_string(chunksIn_) +
                           " chunks (" + std::to_string(bytesIn_) + " bytes) in";
        if (commands_.incomplete())
            text += "; " + commands_.partial() + " never completed";
        if (answers_.incomplete())
            text += "; an answer never completed";
        write(event.time, "close", text);
        open_ = false;
        return;
    }
    case Kind::Opened:
        return;
    }
}

} // namespace display
