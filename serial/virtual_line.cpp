#include "serial/virtual_line.h"

#include <atomic>

#include "serial/line_events.h"
#include "serial/port_device.h"

namespace serial {

// The port's end of a virtual line.
class VirtualPort : public PortDevice {
public:
    VirtualPort(std::shared_ptr<VirtualLine> line, intptr_t handle) : line_(std::move(line)), handle_(handle) {}
    // The line keeps a plain pointer to its open port; it must never outlive the port.
    ~VirtualPort() override { shutdown(); }

    intptr_t handle() const override { return handle_; }

    bool readSettings(LineSettings& out) override
    {
        std::lock_guard lock(line_->mutex_);
        out = line_->settings_;
        return true;
    }

    bool writeSettings(const LineSettings& settings) override
    {
        // A refused record leaves both the stored settings and the output lines as they were.
        if (!acceptable(settings))
            return false;
        line_->portApplied(settings);
        return true;
    }

    WriteResult write(const uint8_t* data, size_t size, Clock::time_point deadline, bool holdForDsr,
                      std::mutex& startLock) override
    {
        // Taken before any wait: a purge from here on changes the count and ends this write as
        // Aborted, while earlier purges do not concern it.
        const uint64_t generation = abortGeneration_.load();
        {
            std::unique_lock lock(line_->mutex_);
            const bool holdForCts = (line_->settings_.flags & lineflag::OutxCtsFlow) != 0;
            // Also true when the write must stop, so that a purge, shutdown or hang-up ends the
            // wait; the checks below find out which. With CTS flow control on and the peer's RTS
            // off, the write sleeps until setRts(true) or the deadline.
            auto mayGo = [&] {
                if (stopped(generation))
                    return true;
                if (!line_->modemLines_)
                    return true;
                return (!holdForDsr || line_->peerDtr_) && (!holdForCts || line_->peerRts_);
            };
            // Counted before the sleep, so that waitWriteHeld can return while the write is still
            // held.
            if (!mayGo()) {
                ++line_->heldWrites_;
                line_->changed_.notify_all();
            }
            const bool ready = line_->changed_.wait_until(lock, deadline, mayGo);
            // Several reasons may hold at once: shutdown is reported before a lost device, that
            // before a purge, and a time-out last.
            if (shutdown_)
                return {IoStatus::Closed, 0};
            if (gone())
                return {IoStatus::Gone, 0};
            if (abortGeneration_.load() != generation)
                return {IoStatus::Aborted, 0};
            if (!ready)
                return {IoStatus::TimedOut, 0};
        }
        // The line's mutex is free again here, because portWrote takes it itself. The count is
        // compared once more since a purge may have come while this thread waited for startLock.
        std::lock_guard start(startLock);
        if (abortGeneration_.load() != generation)
            return {IoStatus::Aborted, 0};
        line_->portWrote(data, size);
        return {IoStatus::Ok, size};
    }

    void purgeTransmit() override
    {
        abortGeneration_.fetch_add(1);
        wakeWriters();
    }

    // Nothing is ever queued: write hands over the whole packet before it returns.
    void drainTransmit(Clock::time_point) override {}

    uint32_t waitEvent() override
    {
        std::unique_lock lock(mutex_);
        eventReady_.wait(lock, [this] { return shutdown_ || (events_ != 0 && !eventsHeld_); });
        if (shutdown_)
            return 0;
        const uint32_t mask = events_;
        events_ = 0;
        return mask;
    }

    void setRts(bool on) override { line_->portSetLine(VirtualLine::TraceEntry::Rts, on); }
    void setDtr(bool on) override { line_->portSetLine(VirtualLine::TraceEntry::Dtr, on); }

    uint32_t modemStatus() override
    {
        std::lock_guard lock(line_->mutex_);
        if (!line_->modemLines_)
            return 0;
        return (line_->peerRts_ ? MS_CTS_ON : 0) | (line_->peerDtr_ ? MS_DSR_ON : 0);
    }

    bool hasModemLines() const override
    {
        std::lock_guard lock(line_->mutex_);
        return line_->modemLines_;
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(mutex_);
            if (shutdown_)
                return;
            shutdown_ = true;
        }
        eventReady_.notify_all();
        input_.close();
        wakeWriters();
        // Waits for a delivery in progress, as that holds the line's mutex; afterwards the line
        // can no longer reach this port.
        line_->portClosed(this);
    }

    // ---- called by the line with its mutex held ----
    void holdEvents(bool held)
    {
        {
            std::lock_guard lock(mutex_);
            eventsHeld_ = held;
        }
        eventReady_.notify_all();
    }
    void deliver(const uint8_t* data, size_t size)
    {
        const size_t taken = input_.push(data, size);
        uint32_t events = taken ? EV_RXCHAR : 0;
        if (taken < size) {
            noteErrors(CE_OVERRUN);
            events |= EV_ERR;
        }
        signal(events);
    }
    void lineError(uint32_t ceBits, uint32_t events)
    {
        noteErrors(ceBits);
        signal(events);
    }
    void vanish()
    {
        markGone();
        input_.close();
    }

private:
    static bool acceptable(const LineSettings& s)
    {
        if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || s.parity > lineparity::Even ||
            s.stopBits > linestop::Two)
            return false;
        // One and a half stop bits exist only with 5 data bits, two only without.
        if (s.stopBits == linestop::OneAndHalf && s.byteSize != 5)
            return false;
        if (s.stopBits == linestop::Two && s.byteSize == 5)
            return false;
        return true;
    }

    bool stopped(uint64_t generation) const
    {
        return shutdown_ || gone() || abortGeneration_.load() != generation;
    }

    // The stop flags change outside the line's mutex. Taking it once, even for nothing, ensures
    // that a writer which tested them too early is already asleep when the notification comes;
    // without it that wake-up could be lost.
    void wakeWriters()
    {
        { std::lock_guard lock(line_->mutex_); }
        line_->changed_.notify_all();
    }

    void signal(uint32_t events)
    {
        if (!events)
            return;
        {
            std::lock_guard lock(mutex_);
            events_ |= events;
        }
        eventReady_.notify_all();
    }

    std::shared_ptr<VirtualLine> line_;
    const intptr_t handle_;
    std::mutex mutex_;
    std::condition_variable eventReady_;
    uint32_t events_ = 0;
    bool eventsHeld_ = false;
    // Atomic because writers read it under the line's mutex, not under mutex_.
    std::atomic<bool> shutdown_{false};
    std::atomic<uint64_t> abortGeneration_{0};
};

std::shared_ptr<VirtualLine> VirtualLine::create()
{
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<VirtualLine>(new VirtualLine());
}

VirtualLine::~VirtualLine() = default;

std::shared_ptr<PortDevice> VirtualLine::openPort()
{
    std::lock_guard lock(mutex_);
    if (port_)
        return nullptr;
    ++openCount_;
    auto port = std::make_shared<VirtualPort>(shared_from_this(), 0x7000 + openCount_);
    port->holdEvents(eventsHeld_);
    port_ = port.get();
    changed_.notify_all();
    return port;
}

void VirtualLine::portClosed(VirtualPort* port)
{
    {
        std::lock_guard lock(mutex_);
        if (port_ == port)
            port_ = nullptr;
    }
    changed_.notify_all();
}

void VirtualLine::portWrote(const uint8_t* data, size_t size)
{
    DataHandler handler;
    {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), data, data + size);
        trace_.push_back({TraceEntry::Data, std::vector<uint8_t>(data, data + size), false, Clock::now()});
        // Copied so that it runs without the mutex, which its answer through write() takes again.
        // The port's startLock is still held during the call.
        handler = handler_;
    }
    changed_.notify_all();
    if (handler)
        handler(data, size);
}

void VirtualLine::portSetLine(TraceEntry::Kind kind, bool on)
{
    {
        std::lock_guard lock(mutex_);
        bool& level = kind == TraceEntry::Rts ? portRts_ : portDtr_;
        // Only real changes are traced: setting a level twice leaves one entry.
        if (level == on)
            return;
        level = on;
        trace_.push_back({kind, {}, on, Clock::now()});
    }
    changed_.notify_all();
}

void VirtualLine::portApplied(const LineSettings& settings)
{
    {
        std::lock_guard lock(mutex_);
        settings_ = settings;
    }
    // Applying the record sets the output lines it controls, as a serial driver does.
    using namespace lineflag;
    const uint32_t dtr = settings.flags & DtrMask;
    const uint32_t rts = settings.flags & RtsMask;
    // These calls lock the mutex themselves, hence the closed block above. A level set by hand is
    // overwritten here, and when both lines change, DTR is traced before RTS.
    portSetLine(TraceEntry::Dtr, dtr == DtrEnable || dtr == DtrHandshake);
    portSetLine(TraceEntry::Rts, rts == RtsEnable || rts == RtsHandshake);
}

void VirtualLine::setRts(bool on)
{
    {
        std::lock_guard lock(mutex_);
        peerRts_ = on;
    }
    changed_.notify_all();
}

void VirtualLine::setDtr(bool on)
{
    {
        std::lock_guard lock(mutex_);
        peerDtr_ = on;
    }
    changed_.notify_all();
}

// Taking the lines away also releases a write that is being held.
void VirtualLine::setModemLines(bool present)
{
    {
        std::lock_guard lock(mutex_);
        modemLines_ = present;
    }
    changed_.notify_all();
}

size_t VirtualLine::write(const uint8_t* data, size_t size)
{
    std::lock_guard lock(mutex_);
    if (!port_ || port_->gone())
        return 0;
    port_->deliver(data, size);
    // The full size is returned even if the port's queue overflowed; the loss shows only at the
    // port.
    return size;
}

size_t VirtualLine::write(std::string_view text)
{
    return write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void VirtualLine::sendBreak()
{
    std::lock_guard lock(mutex_);
    if (port_)
        port_->lineError(CE_BREAK, EV_BREAK);
}

void VirtualLine::injectErrors(uint32_t ceBits, bool announce)
{
    std::lock_guard lock(mutex_);
    if (port_)
        port_->lineError(ceBits, announce ? EV_ERR : 0);
}

// The port stays registered until it is shut down: portOpen() remains true and openPort() still
// gives nullptr, while write() returns 0.
void VirtualLine::hangUp()
{
    {
        std::lock_guard lock(mutex_);
        if (port_)
            port_->vanish();
    }
    changed_.notify_all();
}

void VirtualLine::holdReceiveEvents(bool held)
{
    std::lock_guard lock(mutex_);
    eventsHeld_ = held;
    if (port_)
        port_->holdEvents(held);
}

// A packet already under way may still call the previous handler after this returns, so what that
// one refers to must live on.
void VirtualLine::setDataHandler(DataHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<uint8_t> VirtualLine::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::vector<uint8_t>> VirtualLine::packets() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& entry : trace_)
        if (entry.kind == TraceEntry::Data)
            out.push_back(entry.data);
    return out;
}

std::vector<VirtualLine::TraceEntry> VirtualLine::trace() const
{
    std::lock_guard lock(mutex_);
    return trace_;
}

// Drops the modem-line entries too, and waitReceived counts from zero again. The counts of opens
// and held writes stay.
void VirtualLine::clearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    trace_.clear();
}

bool VirtualLine::waitReceived(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

// Tests the level, not the change: a short pulse can pass unseen here, but trace() has it.
bool VirtualLine::waitPortRts(bool on, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return portRts_ == on; });
}

// The count never goes down, so after the first held write this returns at once.
bool VirtualLine::waitWriteHeld(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return heldWrites_ > 0; });
}

bool VirtualLine::portOpen() const
{
    std::lock_guard lock(mutex_);
    return port_ != nullptr;
}

bool VirtualLine::portRts() const
{
    std::lock_guard lock(mutex_);
    return portRts_;
}

bool VirtualLine::portDtr() const
{
    std::lock_guard lock(mutex_);
    return portDtr_;
}

LineSettings VirtualLine::portSettings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

int VirtualLine::openCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

} // namespace serial
