/*
 * Keeps scheduled answers in a list sorted by due time and hands them to the sink from one worker
 * thread. schedule inserts a block and wakes the worker; run takes the front block once it is due,
 * and sendPaced spreads its bytes out. One mutex guards the list and both flags, and one condition
 * variable wakes the worker as well as callers of waitIdle. The sink runs with the mutex released,
 * so it may itself call schedule.
 */
#include "sim/delayed_sender.h"

#include <algorithm>

namespace sim {

std::chrono::nanoseconds characterTime(const serial::LineSettings& settings)
{
    if (settings.baudRate == 0)
        return std::chrono::nanoseconds(0);
    // Counted in half bits, for one and a half stop bits.
    const int stopHalfBits = settings.stopBits == serial::linestop::OneAndHalf ? 3
                             : settings.stopBits == serial::linestop::Two      ? 4
                                                                                : 2;
    const int parityBits = settings.parity == serial::lineparity::None ? 0 : 1;
    // 8N1 at 9600 gives 2 * (1 + 8 + 0) + 2 = 20 half bits, and 20 * 10^9 / 19200 = 1041666 ns.
    const int64_t halfBits = 2 * (1 + settings.byteSize + parityBits) + stopHalfBits;
    return std::chrono::nanoseconds(halfBits * 1'000'000'000 / (2 * int64_t{settings.baudRate}));
}

// thread_ is the last member declared, so the mutex, list and flags exist before run starts using
// them.
DelayedSender::DelayedSender(Sink sink, CharacterTime characterTime)
    : sink_(std::move(sink)), characterTime_(std::move(characterTime)), thread_([this] { run(); })
{
}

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
        // upper_bound puts a block behind those with the same due time, so equal times keep the
        // order of scheduling.
        auto at = std::upper_bound(blocks_.begin(), blocks_.end(), block.due,
                                   [](Clock::time_point due, const Block& b) { return due < b.due; });
        blocks_.insert(at, std::move(block));
    }
    changed_.notify_all();
}

bool DelayedSender::waitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // sending_ is tested too because run takes a block off the list before its bytes go out. A
    // stop also ends the wait with true; only a timeout gives false.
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
            // An earlier block or a stop may arrive meanwhile, so every wake-up goes back to the
            // checks at the top.
            changed_.wait_until(lock, due);
            continue;
        }
        Block block = std::move(blocks_.front());
        blocks_.erase(blocks_.begin());
        sending_ = true;
        lock.unlock();
        const auto each = characterTime_ ? characterTime_() : std::chrono::nanoseconds(0);
        if (each.count() <= 0)
            sink_(block.bytes);
        lock.lock();
        if (each.count() > 0)
            sendPaced(lock, block.bytes, std::chrono::duration_cast<Clock::duration>(each));
        sending_ = false;
        changed_.notify_all();
    }
}

// Each byte goes out when its stop bit would have left the display's UART, counted
// from the answer's start, so a late wake-up of this thread does not slow the
// answer down.
void DelayedSender::sendPaced(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes,
                              Clock::duration each)
{
    auto at = Clock::now();
    for (const uint8_t byte : bytes) {
        at += each;
        // The predicate makes this true only on a stop; a wake-up from schedule does not shorten
        // the gap between bytes.
        if (changed_.wait_until(lock, at, [this] { return stopping_; }))
            return;
        lock.unlock();
        const bool taken = sink_({byte});
        lock.lock();
        if (!taken)
            return;
    }
}

} // namespace sim
