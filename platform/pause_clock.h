#pragma once
// The clock the protocol's fixed pauses are taken on, and that the times of what
// happens on a line are read from (a line trace's). By default it is the steady
// clock, and a pause sleeps. A dry run puts a virtual clock in its place: a pause
// then moves the clock on by its length instead of waiting, so that what is
// traced shows the times a real run would have.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class PauseClock {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~PauseClock() = default;
    virtual Clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds length) = 0;
};

// Puts clock in place of the steady clock; nullptr restores it. The clock must
// outlive every pause and time read while it is in place.
void SetPauseClock(PauseClock* clock);
// The time now on the pause clock.
PauseClock::Clock::time_point PauseClockNow();
// A pause on the clock in place: on the steady clock, a sleep.
void PauseFor(std::chrono::milliseconds length);

// A clock that runs with the steady clock, plus every pause it was given. A pause
// on the thread that made it first waits for settle (what the pause's real length
// would have let happen on the line, such as the answers the peer gives), then
// moves the clock on to the pause's end if it is not there already. A pause on
// another thread moves it on by its length. Pauses of two threads that overlap
// in a real run follow one another here.
class VirtualPauseClock : public PauseClock {
public:
    explicit VirtualPauseClock(std::function<void()> settle = {});

    Clock::time_point now() override;
    void pause(std::chrono::milliseconds length) override;
    // The pauses' total, as the clock was moved on.
    Clock::duration skipped();

private:
    const std::thread::id owner_;
    const std::function<void()> settle_;
    std::mutex mutex_;
    Clock::duration skipped_{};
};

} // namespace platform
