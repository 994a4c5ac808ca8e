#pragma once
// Line-by-line reading with deadlines, for the lane's host side: the guest
// console, vqr-sim's log and QEMU's monitor each send lines.
#include <chrono>
#include <string>

namespace lane {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int msLeft(Clock::time_point deadline);

// Waits for fd to become readable until the deadline; false on time-out.
bool readableBy(int fd, Clock::time_point deadline);

// Reads lines from a descriptor, keeping what is left of an incomplete one.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line without its line end, or false when none came by the
    // deadline or the descriptor ended (a last line without an end still comes).
    bool next(std::string& line, Clock::time_point deadline);
    bool ended() const { return ended_; }

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

} // namespace lane
