// The pause clock: platform::Sleep on a virtual clock moves the clock on instead
// of waiting, after what the pause lets happen; without one it is a real sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/application.h"
#include "platform/pause_clock.h"

namespace {

using namespace std::chrono_literals;
using Clock = platform::PauseClock::Clock;

class InPlace {
public:
    explicit InPlace(platform::PauseClock& clock) { platform::SetPauseClock(&clock); }
    ~InPlace() { platform::SetPauseClock(nullptr); }
};

TEST(PauseClock, APauseOnTheVirtualClockSettlesThenMovesTheClockToItsEnd)
{
    int settled = 0;
    Clock::time_point seenBySettle{};
    platform::VirtualPauseClock clock([&] {
        ++settled;
        seenBySettle = platform::PauseClockNow();
    });
    const InPlace inPlace(clock);
    const auto realStart = Clock::now();
    const auto start = platform::PauseClockNow();
    platform::Sleep(2000);
    platform::Sleep(300);
    const auto end = platform::PauseClockNow();
    EXPECT_EQ(settled, 2);
    // Settling happens within the pause, before its end.
    EXPECT_LT(seenBySettle, end - 299ms);
    EXPECT_GE(end - start, 2300ms);
    EXPECT_LT(end - start, 2300ms + (Clock::now() - realStart));
    EXPECT_GE(clock.skipped(), 2300ms - (Clock::now() - realStart));
    EXPECT_LT(Clock::now() - realStart, 2000ms) << "a pause was waited out";
}

TEST(PauseClock, APauseOfAnotherThreadMovesTheClockOnWithoutSettling)
{
    int settled = 0;
    platform::VirtualPauseClock clock([&] { ++settled; });
    const InPlace inPlace(clock);
    const auto start = platform::PauseClockNow();
    std::thread([] { platform::Sleep(100); }).join();
    EXPECT_EQ(settled, 0);
    EXPECT_GE(platform::PauseClockNow() - start, 100ms);
    // A pause that began before it ends where its own length takes it: the
    // other thread's pause, taken while this one settled, is not added twice.
    platform::VirtualPauseClock overlapping([&] { std::thread([] { platform::Sleep(100); }).join(); });
    platform::SetPauseClock(&overlapping);
    const auto from = platform::PauseClockNow();
    platform::Sleep(300);
    const auto length = platform::PauseClockNow() - from;
    platform::SetPauseClock(&clock);
    EXPECT_GE(length, 300ms);
    EXPECT_LT(length, 400ms);
}

TEST(PauseClock, WithoutAVirtualClockAPauseSleepsOnTheSteadyClock)
{
    const auto start = Clock::now();
    platform::Sleep(20);
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_GE(platform::PauseClockNow(), start + 20ms);
}

} // namespace
