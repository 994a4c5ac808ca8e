#pragma once
// What the port object needs of an opened serial device. One backend per file:
// termios_port (real ttys and pseudo-terminals, Linux), win32_port (COM ports on
// Windows) and virtual_line (in process). The first two share how they stop and
// close (port_shutdown.h).
//
// Threads: the transmit worker calls write/drainTransmit; the receive worker calls
// waitEvent; the user-interface thread calls the rest. The receive worker and the
// user-interface thread may both take bytes from the device; each backend keeps
// them in order. shutdown() may come at any time from the user-interface thread:
// it wakes every blocked call, and after it no call touches the underlying device
// again (its descriptor number may be reused).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "serial/input_queue.h"
#include "serial/line_settings.h"

namespace serial {

enum class IoStatus { Ok, TimedOut, Aborted, Gone, Closed, Failed };

struct WriteResult {
    IoStatus status = IoStatus::Ok;
    size_t written = 0;
};

// One transmit packet of a run (see PortDevice::writeRun).
struct PacketView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Told the result of each packet of a run, in order, with its index in the run;
// false ends the run after that packet.
using PacketDone = std::function<bool(size_t index, const WriteResult& result)>;

class PortDevice {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~PortDevice() = default;

    // A number identifying the open device (a descriptor, or a virtual number).
    virtual intptr_t handle() const = 0;

    // Line settings. False: the device refused the record (nothing is substituted).
    virtual bool readSettings(LineSettings& out) = 0;
    virtual bool writeSettings(const LineSettings& settings) = 0;
    // Input queue capacity and the driver's output queue, where it has one.
    virtual bool setQueueSizes(uint32_t input, uint32_t output);
    // The driver's own time-outs, where it keeps them (the transmit path keeps
    // each packet's deadline itself either way). False: the driver refused them.
    virtual bool setTimeouts(int /*transmitMs*/, int /*receiveMs*/) { return true; }

    // The system call that last refused a setting and its error number, for the
    // explanation of a failed open; {"", 0} where the backend does not tell.
    struct Refusal {
        std::string call;
        int error = 0;
    };
    virtual Refusal lastRefusal() const { return {}; }

    // Transmit worker: writes every byte by the deadline. With holdForDsr the bytes
    // wait until DSR is on (devices without modem lines do not hold). startLock is
    // held only while a write is started, never while waiting. Returns early with
    // Aborted after purgeTransmit(), with Closed after shutdown().
    virtual WriteResult write(const uint8_t* data, size_t size, Clock::time_point deadline, bool holdForDsr,
                              std::mutex& startLock) = 0;
    // Transmit worker: writes packets in order, each as write() would, with its own
    // deadline counted from when it starts (timeout <= 0: none), and tells done()
    // each one's result. Returns how many packets were handled; the caller goes on
    // with the rest. The base writes packet by packet; a device that keeps no
    // output queue may hand several to the kernel in one call.
    virtual size_t writeRun(std::span<const PacketView> packets, std::chrono::milliseconds timeout,
                            bool holdForDsr, std::mutex& startLock, const PacketDone& done);
    // Drops what is queued for sending and aborts a write in progress; the caller
    // holds the transmit lock.
    virtual void purgeTransmit() = 0;
    // Waits until the line has sent what was written (for half-duplex turn-around).
    virtual void drainTransmit(Clock::time_point deadline) = 0;

    // Receive worker: blocks until the line has news and returns its EV_* bits; 0
    // after shutdown(). New bytes go to the input queue before EV_RXCHAR is returned.
    virtual uint32_t waitEvent() = 0;

    // Input side, served from the input queue. Whoever asks takes up first what
    // the line has delivered meanwhile, so the count and the bytes are those that
    // have reached the port by now, even while the receive worker is blocked in a
    // notification (as a driver's own input queue would be).
    size_t read(uint8_t* out, size_t size)
    {
        size_t n = input_.take(out, size);
        if (n < size) {
            takeUp();
            n += input_.take(out + n, size - n);
        }
        return n;
    }
    bool waitReadable(Clock::time_point deadline) { return input_.waitData(deadline); }
    size_t inQueue()
    {
        takeUp();
        return input_.size();
    }
    virtual void purgeReceive() { input_.clear(); }
    // Told of each chunk of received bytes as it reaches the input queue; empty: none.
    void setReceiveTap(std::shared_ptr<const InputQueue::Tap> tap) { input_.setTap(std::move(tap)); }

    // Line errors (CE_* bits) seen since the last call; clears them.
    uint32_t clearErrors() { return errors_.exchange(0); }

    // Modem lines. Devices without them read every input as off and ignore changes.
    virtual void setRts(bool on) = 0;
    virtual void setDtr(bool on) = 0;
    virtual uint32_t modemStatus() = 0; // MS_CTS_ON | MS_DSR_ON
    virtual bool hasModemLines() const = 0;

    // The device vanished (adapter pulled, peer hung up): writes fail, reads find nothing more.
    bool gone() const { return gone_.load(); }
    // Closes the device; see the note at the top.
    virtual void shutdown() = 0;

protected:
    // Moves what the device holds into the input queue, as far as it has room; a
    // backend that delivers straight into the queue has nothing to do.
    virtual void takeUp() {}
    void noteErrors(uint32_t bits) { errors_.fetch_or(bits); }
    void markGone() { gone_.store(true); }

    InputQueue input_;

private:
    std::atomic<uint32_t> errors_{0};
    std::atomic<bool> gone_{false};
};

inline bool PortDevice::setQueueSizes(uint32_t input, uint32_t)
{
    input_.setCapacity(input);
    return true;
}

// The deadline of a packet that starts now.
inline PortDevice::Clock::time_point packetDeadline(std::chrono::milliseconds timeout)
{
    if (timeout <= std::chrono::milliseconds::zero())
        return PortDevice::Clock::time_point::max();
    return PortDevice::Clock::now() + timeout;
}

inline size_t PortDevice::writeRun(std::span<const PacketView> packets, std::chrono::milliseconds timeout,
                                   bool holdForDsr, std::mutex& startLock, const PacketDone& done)
{
    for (size_t i = 0; i < packets.size(); ++i) {
        const WriteResult result = write(packets[i].data, packets[i].size, packetDeadline(timeout), holdForDsr, startLock);
        if (!done(i, result))
            return i + 1;
    }
    return packets.size();
}

} // namespace serial
