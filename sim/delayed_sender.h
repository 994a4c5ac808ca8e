#pragma once
// Sends byte blocks after a delay, on a thread of its own: the display's late
// answers. The parser schedules and goes on; nothing sleeps in it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class DelayedSender {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the sender's thread with each block when it is due.
    using Sink = std::function<void(const std::vector<uint8_t>& bytes)>;

    explicit DelayedSender(Sink sink);
    ~DelayedSender();
    DelayedSender(const DelayedSender&) = delete;
    DelayedSender& operator=(const DelayedSender&) = delete;

    void schedule(std::chrono::milliseconds delay, std::vector<uint8_t> bytes);
    // Waits until every block scheduled so far has been sent.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Drops what is not yet due and ends the thread. Must not be called from the sink.
    void stop();

private:
    struct Block {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    void run();

    Sink sink_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Block> blocks_; // in order of due time
    bool sending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace sim
