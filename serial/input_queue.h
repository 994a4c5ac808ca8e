#pragma once
// The port's input queue: bytes the line delivered and nobody has read yet.
// Its capacity is the receive buffer length; what does not fit is refused, so the
// backend can hold it back (a tty leaves it in the kernel, where flow control acts).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace serial {

class InputQueue {
public:
    using Clock = std::chrono::steady_clock;
    // Told of each chunk push() takes, on the pushing thread, with the queue's lock
    // held: it must not call back into the queue.
    using Tap = std::function<void(const uint8_t* data, size_t size)>;

    void setTap(std::shared_ptr<const Tap> tap);

    void setCapacity(size_t bytes);
    // Appends what fits; returns the number of bytes taken.
    size_t push(const uint8_t* data, size_t size);
    // Takes up to size bytes; returns how many.
    size_t take(uint8_t* out, size_t size);
    size_t size() const;
    size_t space() const;
    void clear();

    // Waits until bytes are waiting, the queue is closed, or the deadline passes.
    bool waitData(Clock::time_point deadline);
    // Waits until there is room, the queue is closed, or the deadline passes.
    bool waitSpace(Clock::time_point deadline);
    // Wakes every waiter for good (the port is closing).
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> bytes_;
    size_t capacity_ = 2048;
    bool closed_ = false;
    std::shared_ptr<const Tap> tap_;
};

} // namespace serial
