/*
 * Holds a bounded byte buffer behind one mutex, with push filling it and take emptying it. Each
 * change that could satisfy a waiter is announced on one condition variable shared by readers and
 * writers, so notify_all is needed: notify_one could wake the wrong side. The notification follows
 * the release of the lock, so a woken thread need not block on it.
 */
#include "serial/input_queue.h"

#include <algorithm>

namespace serial {

void InputQueue::setCapacity(size_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        // At least 1, or waitSpace could never find room even in an empty queue.
        capacity_ = std::max<size_t>(bytes, 1);
    }
    changed_.notify_all();
}

void InputQueue::setTap(std::shared_ptr<const Tap> tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

size_t InputQueue::push(const uint8_t* data, size_t size)
{
    size_t n;
    {
        std::lock_guard lock(mutex_);
        // The test keeps the unsigned difference from wrapping when setCapacity has gone below the
        // fill. With a capacity of 2048 and 2000 bytes held, 100 offered bytes give n = 48.
        n = std::min(size, capacity_ > bytes_.size() ? capacity_ - bytes_.size() : 0);
        bytes_.insert(bytes_.end(), data, data + n);
        // Told before anyone can take the bytes, so that nothing done about them
        // is told first.
        if (n && tap_)
            (*tap_)(data, n);
    }
    if (n)
        changed_.notify_all();
    return n;
}

size_t InputQueue::take(uint8_t* out, size_t size)
{
    size_t n;
    {
        std::lock_guard lock(mutex_);
        n = std::min(size, bytes_.size());
        std::copy_n(bytes_.begin(), n, out);
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (n)
        changed_.notify_all();
    return n;
}

size_t InputQueue::size() const
{
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

size_t InputQueue::space() const
{
    std::lock_guard lock(mutex_);
    return capacity_ > bytes_.size() ? capacity_ - bytes_.size() : 0;
}

void InputQueue::clear()
{
    {
        std::lock_guard lock(mutex_);
        bytes_.clear();
    }
    changed_.notify_all();
}

bool InputQueue::waitData(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Bytes left at the close still count, so a reader can drain them; waitSpace fails once
    // closed, room or not.
    return changed_.wait_until(lock, deadline, [this] { return closed_ || !bytes_.empty(); }) && !bytes_.empty();
}

bool InputQueue::waitSpace(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return closed_ || bytes_.size() < capacity_; }) && !closed_;
}

void InputQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace serial
