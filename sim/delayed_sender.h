#pragma once
// Sends the display's answers on a thread of its own, the way its UART does: one
// byte at a time, a character time apart, one answer after the other. An answer
// may also be due later (the display's late answers); it waits out its delay and
// then goes out at the same pace. The parser schedules and goes on; nothing sleeps
// in it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/line_settings.h"

namespace sim {

// How long one character takes on a line with these settings: the start bit, the
// data bits, the parity bit if any and the stop bits (10 bit times at 8N1). Zero
// for a line without a bit rate.
std::chrono::nanoseconds characterTime(const serial::LineSettings& settings);

class DelayedSender {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the sender's thread with each piece as it is due: a single byte
    // while pacing, otherwise a whole answer. False: the line takes no more, and
    // the rest of this answer is dropped.
    using Sink = std::function<bool(const std::vector<uint8_t>& bytes)>;
    // Asked as each answer starts to go out (the line's bit rate may change between
    // answers); zero sends that answer in one piece.
    using CharacterTime = std::function<std::chrono::nanoseconds()>;

    // Without a character time every answer goes out in one piece when it is due.
    explicit DelayedSender(Sink sink, CharacterTime characterTime = {});
    ~DelayedSender();
    DelayedSender(const DelayedSender&) = delete;
    DelayedSender& operator=(const DelayedSender&) = delete;

    void schedule(std::chrono::milliseconds delay, std::vector<uint8_t> bytes);
    // Waits until every byte scheduled so far has been sent.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Drops what has not gone out yet (also the rest of an answer on its way) and
    // ends the thread. Must not be called from the sink.
    void stop();

private:
    struct Block {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    void run();
    // Called with the lock held; returns with it held.
    void sendPaced(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes, Clock::duration each);

    Sink sink_;
    CharacterTime characterTime_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Block> blocks_; // in order of due time
    bool sending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace sim
