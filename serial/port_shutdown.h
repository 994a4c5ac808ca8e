#pragma once
// How a backend on a system device stops: the close, the device vanishing and a
// transmit purge, shared by termios_port and win32_port. The platform's part
// (waking its waits, closing its descriptor or handle) comes in through the
// hooks; the order and the flags live here.
//
// Every call that reaches the device holds the device lock shared and checks
// closing() under it; shutdown() says it is closing, wakes every wait, and takes
// the lock exclusively before the device is closed, so no call can reach a
// descriptor number or handle value the system has handed out again.
#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>

#include "serial/port_device.h"

namespace serial {

class ShutdownPort : public PortDevice {
public:
    void shutdown() final;

protected:
    // Held shared by every call that uses the device, for as long as it uses it.
    [[nodiscard]] std::shared_lock<std::shared_mutex> useDevice() const
    {
        return std::shared_lock(deviceLock_);
    }
    // True from the start of shutdown() on.
    bool closing() const { return closing_.load(); }

    // Transmit purges counted: a write notes the count when it starts, and a purge
    // since then aborts it.
    uint64_t purgeGeneration() const { return purgeGeneration_.load(); }
    bool purgedSince(uint64_t generation) const { return purgeGeneration_.load() != generation; }
    void notePurge() { purgeGeneration_.fetch_add(1); }

    // Why a write that started at that generation must end now, if it must: the
    // close first, then the device gone, then a purge.
    std::optional<IoStatus> stopReason(uint64_t generation) const;

    // The device is gone: writes fail, readers waiting for input return.
    void vanish();

    // The receive worker, before each wait: true when it is to return. Once the
    // device has gone there is nothing more to receive and it waits here for the
    // close.
    bool receiveEnded();
    // Blocks until the close (an abandoned wait, a device gone).
    void waitForClose();

private:
    // Sets what every wait of the device also waits for, for good; may come
    // while calls hold the device.
    virtual void wakeWaits() = 0;
    // Blocks until wakeWaits() has been called (or returns early now and then).
    virtual void awaitWake() = 0;
    // Closes the device; called once, with the device lock held exclusively.
    virtual void closeDevice() = 0;

    mutable std::shared_mutex deviceLock_;
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> purgeGeneration_{0};
};

} // namespace serial
