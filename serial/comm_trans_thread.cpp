#include "serial/comm_trans_thread.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "platform/application.h"
#include "platform/pause_clock.h"
#include "platform/ui_channel.h"
#include "platform/worker_thread.h"
#include "serial/custom_commx.h"
#include "serial/line_events.h"
#include "serial/line_tap.h"
#include "serial/port_device.h"

namespace {
// Every reason to run (a packet, a purge, the end) sets the wake event, so the
// worker sleeps until one comes: a timed wake-up would cost an idle port CPU.
// The bound only keeps the wait finite.
constexpr auto WakeInterval = std::chrono::hours(1);
} // namespace

std::shared_ptr<TCommTransThread> TCommTransThread::Start(std::shared_ptr<TCommShared> owner,
                                                          std::shared_ptr<serial::PortDevice> port,
                                                          std::shared_ptr<platform::UiChannel> window)
{
    std::shared_ptr<TCommTransThread> worker(
        new TCommTransThread(std::move(owner), std::move(port), std::move(window)));
    // The body holds the worker, so it lives until it has ended whatever its owner does.
    platform::StartWorker([worker] { worker->Execute(); });
    return worker;
}

TCommTransThread::TCommTransThread(std::shared_ptr<TCommShared> owner, std::shared_ptr<serial::PortDevice> port,
                                   std::shared_ptr<platform::UiChannel> window)
    : owner_(std::move(owner)), port_(std::move(port)), window_(std::move(window))
{
}

bool TCommTransThread::Post(std::vector<uint8_t> packet)
{
    std::lock_guard lock(queueLock_);
    if (terminated_)
        return false;
    queue_.push_back(std::move(packet));
    posted_.push_back(platform::PauseClockNow());
    return true;
}

void TCommTransThread::Wake()
{
    wake_.set();
}

void TCommTransThread::RequestEnd()
{
    {
        std::lock_guard lock(queueLock_);
        terminated_ = true;
    }
    wake_.set();
}

void TCommTransThread::SetDiscard(bool on)
{
    discard_ = on;
}

void TCommTransThread::Execute()
{
    try {
        Run();
    } catch (...) {
    }
    Ended();
}

// However the worker stopped, nothing still queued will leave: the counters say so,
// so that no writer, purge or close waits for it.
void TCommTransThread::Ended()
{
    {
        std::lock_guard lock(queueLock_);
        terminated_ = true;
        queue_.clear();
        posted_.clear();
    }
    {
        std::lock_guard lock(owner_->counterLock);
        owner_->workerEnded = true;
        owner_->pendingBytes = 0;
        owner_->pendingPackets = 0;
    }
    owner_->counterChanged.notify_all();
}

void TCommTransThread::Run()
{
    std::vector<serial::PacketView> views;
    std::deque<std::chrono::steady_clock::time_point> posted;
    while (!terminated_) {
        wake_.waitFor(WakeInterval);
        std::deque<std::vector<uint8_t>> batch;
        {
            std::lock_guard lock(queueLock_);
            batch.swap(queue_);
            posted.swap(posted_);
            posted_.clear();
        }
        views.clear();
        for (const auto& packet : batch)
            views.push_back({packet.data(), packet.size()});
        bool wrote = false;
        size_t next = 0;
        while (next < views.size()) {
            if (discard_ || terminated_) {
                TapPacket(views[next], posted[next], false);
                PacketDone(views[next++].size);
                continue;
            }
            if (!wrote) {
                BeginTransmit();
                wrote = true;
            }
            next += WriteRun(std::span(views).subspan(next), posted, next);
        }
        if (wrote)
            EndTransmit();
    }
}

// Writes packets from the start of run until one ends it (a discard, the end, a
// device that goes on no further); returns how many were handled, at least one.
size_t TCommTransThread::WriteRun(std::span<const serial::PacketView> run,
                                  const std::deque<std::chrono::steady_clock::time_point>& posted, size_t first)
{
    size_t handled = 0;
    auto done = [&](size_t, const serial::WriteResult& result) {
        // A purge discards on purpose: that is no failure.
        TapPacket(run[handled], posted[first + handled], result.status == serial::IoStatus::Ok);
        Finished(run[handled++].size,
                 result.status == serial::IoStatus::Ok || result.status == serial::IoStatus::Aborted);
        return !discard_ && !terminated_;
    };
    try {
        const bool holdForDsr = owner_->flowCtrl.load() == cfcDtrDsr;
        port_->writeRun(run, WriteTimeout(), holdForDsr, owner_->transmitLock, done);
    } catch (...) {
    }
    if (handled == 0) {
        TapPacket(run[0], posted[first], false);
        Finished(run[handled++].size, false); // the device gave up without a result
    }
    return handled;
}

// The packet leaves the counters before its error is reported, and the report is
// queued rather than waited for: the user-interface thread may be waiting for the
// counters without pumping.
void TCommTransThread::Finished(size_t length, bool ok)
{
    uint32_t errors = 0;
    if (!ok) {
        owner_->failedPackets.fetch_add(1);
        errors = port_->clearErrors() & serial::CE_LINE_ERRORS;
    }
    PacketDone(length);
    if (errors)
        window_->post(WM_COMMERROR, static_cast<intptr_t>(errors));
}

// Told before the packet leaves the counters, so that its line comes before
// anything the user-interface thread does once nothing is pending.
void TCommTransThread::TapPacket(const serial::PacketView& packet, std::chrono::steady_clock::time_point posted,
                                 bool sent)
{
    if (!owner_->tap)
        return;
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::Transmitted;
    event.time = platform::PauseClockNow();
    event.posted = posted;
    event.bytes = std::span<const uint8_t>(packet.data, packet.size);
    event.sent = sent;
    owner_->tap->OnLineEvent(event);
}

void TCommTransThread::TapRts(bool on)
{
    if (!owner_->tap)
        return;
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::ModemOutput;
    event.time = platform::PauseClockNow();
    event.line = serial::LineEvent::Line::Rts;
    event.on = on;
    owner_->tap->OnLineEvent(event);
}

// A write time-out of 0 means none, as on the classic serial driver.
std::chrono::milliseconds TCommTransThread::WriteTimeout() const
{
    return std::chrono::milliseconds(std::max(owner_->timeOutTrans.load(), 0));
}

void TCommTransThread::PacketDone(size_t length)
{
    bool wake;
    {
        std::lock_guard lock(owner_->counterLock);
        const int64_t left = owner_->pendingBytes - static_cast<int64_t>(length);
        owner_->pendingBytes = left > 0 ? left : 0;
        if (owner_->pendingPackets > 0)
            --owner_->pendingPackets;
        wake = owner_->pendingBytes == 0 || owner_->pendingPackets == TCommShared::RoomMark;
    }
    if (wake)
        owner_->counterChanged.notify_all();
}

// Half-duplex lines: RTS turns the line around. The pauses give the far end time
// to switch before the first byte and after the last one has left.
void TCommTransThread::BeginTransmit()
{
    switch (owner_->flowCtrl.load()) {
    case cfcHalfHigh:
        platform::Sleep(100);
        port_->setRts(true);
        TapRts(true);
        platform::Sleep(10);
        break;
    case cfcHalfLow:
        platform::Sleep(100);
        port_->setRts(false);
        TapRts(false);
        platform::Sleep(10);
        break;
    default:
        break;
    }
}

void TCommTransThread::EndTransmit()
{
    const TCommFlowCtrls flow = owner_->flowCtrl.load();
    if (flow != cfcHalfHigh && flow != cfcHalfLow)
        return;
    port_->drainTransmit(serial::packetDeadline(WriteTimeout()));
    platform::Sleep(20);
    port_->setRts(flow == cfcHalfLow);
    TapRts(flow == cfcHalfLow);
}
