/*
 * Sends time reads and pauses to the clock in place, or to the steady clock when there is none.
 * The virtual clock is real time plus one offset, skipped_.
 */
#include "platform/pause_clock.h"

#include <algorithm>
#include <atomic>

namespace platform {
namespace {
std::atomic<PauseClock*> g_clock{nullptr};
} // namespace

void SetPauseClock(PauseClock* clock)
{
    g_clock.store(clock);
}

PauseClock::Clock::time_point PauseClockNow()
{
    if (PauseClock* clock = g_clock.load())
        return clock->now();
    return PauseClock::Clock::now();
}

void PauseFor(std::chrono::milliseconds length)
{
    if (PauseClock* clock = g_clock.load())
        clock->pause(std::max(length, std::chrono::milliseconds(0)));
    else if (length.count() > 0)
        std::this_thread::sleep_for(length);
}

VirtualPauseClock::VirtualPauseClock(std::function<void()> settle)
    : owner_(std::this_thread::get_id()), settle_(std::move(settle))
{
}

PauseClock::Clock::time_point VirtualPauseClock::now()
{
    std::lock_guard lock(mutex_);
    return Clock::now() + skipped_;
}

void VirtualPauseClock::pause(std::chrono::milliseconds length)
{
    // The end is fixed before settling, so settling counts towards the pause: 100 ms with 30 ms of
    // settling adds about 70 ms to skipped_. now() takes the mutex itself, so it must come before
    // the lock.
    const Clock::time_point end = now() + length;
    if (settle_ && std::this_thread::get_id() == owner_)
        settle_();
    std::lock_guard lock(mutex_);
    // The maximum keeps the clock from going back when settling outlasted the pause.
    skipped_ = std::max(skipped_, end - Clock::now());
}

PauseClock::Clock::duration VirtualPauseClock::skipped()
{
    std::lock_guard lock(mutex_);
    return skipped_;
}

} // namespace platform
