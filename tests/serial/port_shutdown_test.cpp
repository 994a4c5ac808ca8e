// How the system backends stop: over a backend whose device is a counter of
// closes and whose wake-up is a condition variable.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "serial/port_shutdown.h"

namespace {

using namespace std::chrono_literals;
using serial::IoStatus;

class CountingPort final : public serial::ShutdownPort {
public:
    using ShutdownPort::notePurge;
    using ShutdownPort::purgeGeneration;
    using ShutdownPort::receiveEnded;
    using ShutdownPort::stopReason;
    using ShutdownPort::useDevice;
    using ShutdownPort::vanish;
    using ShutdownPort::waitForClose;

    // The port's other calls; these tests make none of them.
    intptr_t handle() const override { return 1; }
    bool readSettings(serial::LineSettings&) override { return false; }
    bool writeSettings(const serial::LineSettings&) override { return false; }
    serial::WriteResult write(const uint8_t*, size_t, Clock::time_point, bool, std::mutex&) override { return {}; }
    void purgeTransmit() override {}
    void drainTransmit(Clock::time_point) override {}
    uint32_t waitEvent() override { return 0; }
    void setRts(bool) override {}
    void setDtr(bool) override {}
    uint32_t modemStatus() override { return 0; }
    bool hasModemLines() const override { return false; }

    int closes() const { return closes_.load(); }
    // Returns once a call waits for the wake-up.
    void untilWaiting()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_; });
    }

private:
    void wakeWaits() override
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }
    void awaitWake() override
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return woken_; });
    }
    void closeDevice() override { closes_.fetch_add(1); }

    std::atomic<int> closes_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool woken_ = false;
};

// A call blocked on the device is woken by the close and still holds the
// device then: the device closes only once it has let go, and only once.
TEST(PortShutdown, ClosesTheDeviceOnceNoCallUsesItAndOnlyOnce)
{
    CountingPort port;
    std::promise<void> holding;
    std::atomic<int> closesWhileHeld{-1};
    std::thread call([&] {
        const auto use = port.useDevice();
        holding.set_value();
        port.waitForClose();
        closesWhileHeld = port.closes();
    });
    holding.get_future().wait();
    port.shutdown();
    call.join();
    EXPECT_EQ(closesWhileHeld, 0);
    EXPECT_EQ(port.closes(), 1);
    port.shutdown();
    EXPECT_EQ(port.closes(), 1);
}

// Why a write that started at a generation stops: the close before the device
// gone, that before a purge.
TEST(PortShutdown, AWriteStopsForTheCloseThenTheDeviceGoneThenAPurge)
{
    struct Case {
        bool purged, gone, closed;
        std::optional<IoStatus> stop;
    };
    const Case cases[] = {
        {false, false, false, std::nullopt},
        {true, false, false, IoStatus::Aborted},
        {true, true, false, IoStatus::Gone},
        {false, true, false, IoStatus::Gone},
        {true, true, true, IoStatus::Closed},
        {false, false, true, IoStatus::Closed},
    };
    for (const Case& c : cases) {
        CountingPort port;
        const uint64_t generation = port.purgeGeneration();
        if (c.purged)
            port.notePurge();
        if (c.gone)
            port.vanish();
        if (c.closed)
            port.shutdown();
        EXPECT_EQ(port.stopReason(generation), c.stop) << c.purged << c.gone << c.closed;
        // A write that starts now has seen the purge.
        EXPECT_EQ(port.stopReason(port.purgeGeneration()).has_value(), c.gone || c.closed);
    }
}

// Once the device has gone, readers waiting for input return, and the receive
// worker has nothing more to wait for but the close.
TEST(PortShutdown, OnAVanishedDeviceTheReceiveWorkerWaitsForTheClose)
{
    CountingPort port;
    EXPECT_FALSE(port.receiveEnded());
    port.vanish();
    EXPECT_FALSE(port.waitReadable(serial::PortDevice::Clock::now() + 1h));
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        const auto use = port.useDevice();
        ended = port.receiveEnded();
    });
    port.untilWaiting();
    EXPECT_FALSE(ended);
    EXPECT_EQ(port.closes(), 0);
    port.shutdown();
    worker.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(port.closes(), 1);
}

} // namespace
