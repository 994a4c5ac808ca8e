#pragma once
// The line trace: one text line per event on the port, for support. Each packet
// written and each chunk received is one line with the time since the port
// opened, the direction, the bytes in hex, the display's commands or answers
// named with their parameters, and the gap since the previous packet:
//
//     2104.6 ms  tx  1F 28 45 0A 00 03 01 30 30 32 32 32 32 32 32  US ( E memory switch 1 pattern "22222200"  (+2000.3 ms)
//     2210.0 ms  rx  57 20 1F 40 00  identity 0x40  (+4.1 ms)
//
// The open and close (with the line settings), modem-line changes and
// flow-control changes have lines of their own. The confirmation words and guard
// sequences show as "xx".
//
// Events come from several threads; each is formatted and written whole under the
// trace's lock, one write per line.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "display/command_decoder.h"
#include "serial/line_tap.h"

namespace display {

class LineTrace : public serial::LineTap {
public:
    // Takes one whole line, its newline included; false: it could not be written.
    using Sink = std::function<bool(const std::string& line)>;
    explicit LineTrace(Sink sink);

    // A trace appended to the file at path, or to standard error for "-". Only
    // regular files and character devices are taken, and a path that would block
    // (a FIFO) is refused at once. Null, with the reason in error, when refused.
    static std::shared_ptr<LineTrace> OpenFile(const std::string& path, std::string& error);

    void OnLineEvent(const serial::LineEvent& event) noexcept override;

    // A line could not be written: the trace stopped there (the reason in writeError()).
    bool failed() const;
    std::string writeError() const;

    // The line settings as the open and close lines show them: "9600 bit/s 8N1".
    static std::string describeSettings(const serial::LineSettings& settings);
    static const char* flowControlName(TCommFlowCtrls flow);

private:
    void handle(const serial::LineEvent& event);
    void write(serial::LineEvent::Clock::time_point at, const std::string& what, const std::string& text);
    std::string gap(serial::LineEvent::Clock::time_point at);

    Sink sink_;
    mutable std::mutex mutex_;
    bool open_ = false;
    bool failed_ = false;
    std::string writeError_;
    serial::LineEvent::Clock::time_point opened_{};
    serial::LineEvent::Clock::time_point lastPacket_{};
    serial::LineEvent::Clock::time_point lastLine_{};
    CommandDecoder commands_;
    AnswerDecoder answers_;
    uint64_t packetsOut_ = 0;
    uint64_t bytesOut_ = 0;
    uint64_t chunksIn_ = 0;
    uint64_t bytesIn_ = 0;
};

} // namespace display
