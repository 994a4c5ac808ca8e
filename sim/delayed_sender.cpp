#include "sim/delayed_sender.h"

#include <algorithm>

namespace sim {

DelayedSender::DelayedSender(Sink sink) : sink_(std::move(sink)), thread_([this] { run(); }) {}

DelayedSender::~DelayedSender()
{
    stop();
}

void DelayedSender::schedule(std::chrono::milliseconds delay, std::vector<uint8_t> bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        Block block{Clock::now() + delay, std::move(bytes)};
        auto at = std::upper_bound(blocks_.begin(), blocks_.end(), block.due,
                                   [](Clock::time_point due, const Block& b) { return due < b.due; });
        blocks_.insert(at, std::move(block));
    }
    changed_.notify_all();
}

bool DelayedSender::waitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return stopping_ || (blocks_.empty() && !sending_); });
}

void DelayedSender::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        blocks_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DelayedSender::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (blocks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = blocks_.front().due;
        if (Clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        Block block = std::move(blocks_.front());
        blocks_.erase(blocks_.begin());
        sending_ = true;
        lock.unlock();
        sink_(block.bytes);
        lock.lock();
        sending_ = false;
        changed_.notify_all();
    }
}

} // namespace sim
