/*
 * Runs a serial port session from the user-interface side: opening and setting up the device,
 * queueing output, reading input, switching modem lines and passing worker notifications to the
 * user's handlers. Open builds a new shared state, device and notification channel, applies the
 * stored properties and then starts the two workers; Close undoes this in an order that lets the
 * workers stop. Written data is cut into packets, counted in the shared state under counterLock
 * and handed to the transmit worker, which counts them down again. Reads take bytes straight from
 * the device and pump messages while they wait. Pumped handlers may close, reopen or delete the
 * object, so the pumping loops check for that after every pump.
 */
#include "serial/custom_commx.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <new>
#include <system_error>
#include <vector>

#include "platform/application.h"
#include "platform/pause_clock.h"
#include "platform/ui_channel.h"
#include "serial/comm_receive_thread.h"
#include "serial/comm_trans_thread.h"
#include "serial/line_events.h"
#include "serial/line_tap.h"
#include "serial/port_device.h"
#include "serial/port_table.h"

namespace {
constexpr int MaxPendingPackets = TCommShared::MaxPendingPackets;

constexpr const char* MsgAlreadyOpen = "A port has already been opened!";
constexpr const char* MsgCannotOpen = "Couldn't open the COM port.";
constexpr const char* MsgNoSendThread = "Couldn't create a thread for send.";
constexpr const char* MsgNoReceiveThread = "Couldn't create a thread for receiving,";
constexpr const char* MsgSpeed = "A error occurred in set up of communication speed.";
constexpr const char* MsgBits = "A error occurred in set up of communication bits.";
constexpr const char* MsgParity = "A error occurred in set up of communication parity bits.";
constexpr const char* MsgStopBits = "A error occurred in set up of communication stop bits.";
constexpr const char* MsgFlow = "Failed in set up of communication flow control.";
constexpr const char* MsgTimeouts = "Failed in set up of communication time out.";
constexpr const char* MsgBuffers = "Couldn't take buffers of communication port.";

// Flag words of the line settings record per flow control; Binary and
// ParityCheck are always added.
uint32_t FlowCtrlWord(TCommFlowCtrls flow)
{
    using namespace serial::lineflag;
    // HalfHigh leaves RtsEnable out and HalfLow sets it, which gives the resting level of RTS; the
    // transmit worker switches to the opposite level for each burst and back afterwards. The
    // default case takes cfcNone and any value outside the enum.
    uint32_t word;
    switch (flow) {
    case cfcRtsCts: word = OutxCtsFlow | DtrEnable | RtsHandshake; break;         // 0x2014
    case cfcDtrDsr: word = OutxDsrFlow | DtrHandshake | RtsEnable; break;         // 0x1028
    case cfcXonXoff: word = DtrEnable | OutX | InX | RtsEnable; break;            // 0x1310
    case cfcHalfHigh: word = DtrEnable; break;                                    // 0x0010
    case cfcHalfLow: word = DtrEnable | RtsEnable; break;                         // 0x1010
    default: word = DtrEnable | RtsEnable; break;                                 // 0x1010
    }
    return word | Binary | ParityCheck;
}
} // namespace

// A null dispatcher falls back to the application's own. The shared state is created here as well,
// so that FailedPackets can read it before the first Open.
TCustomCommX::TCustomCommX(std::shared_ptr<platform::UiDispatcher> dispatcher)
    : dispatcher_(dispatcher ? std::move(dispatcher) : platform::Application::dispatcher()),
      shared_(std::make_shared<TCommShared>())
{
}

// The flag is cleared first: a Write or Read further up the stack, whose pumped handler deleted
// this object, holds its own copy of alive_ and learns from it not to touch any member. Exceptions
// stop here because one leaving a destructor ends the process.
TCustomCommX::~TCustomCommX()
{
    *alive_ = false;
    try {
        Close();
    } catch (...) {
    }
}

bool TCustomCommX::IsOpen() const
{
    // A non-null device_ is the one mark of an open port; Close clears it and the other methods
    // test it before they touch the device.
    return device_ != nullptr;
}

intptr_t TCustomCommX::Handle() const
{
    return device_ ? device_->handle() : -1;
}

// ---- open and close ----

void TCustomCommX::Open()
{
    if (device_)
        throw ECommError(MsgAlreadyOpen);
    // A fresh shared state per session: workers of an earlier session, still
    // ending, can never touch this one's counters.
    auto shared = std::make_shared<TCommShared>();
    // Filled in before the workers exist, so they find valid values from their first packet on.
    // The tap is fixed here for the whole session.
    shared->flowCtrl = FFlowCtrl;
    shared->timeOutTrans = FTimeOutTrans;
    shared->tap = tap_;
    auto channel = platform::UiChannel::create(
        dispatcher_, [this](uint32_t message, intptr_t param) { HandleNotification(message, param); });
    serial::PortTable::Failure failure;
    auto device = serial::PortTable::open(FPortNo, &failure);
    // Up to here only locals were changed, so a failed open leaves the object closed, with the
    // counters of the last session still readable.
    if (!device)
        throw ECommError(MsgCannotOpen, failure.path, failure.error);
    device_ = std::move(device);
    shared_ = std::move(shared);
    channel_ = std::move(channel);
    try {
        ConfigureOpenedPort();
    } catch (...) {
        // The device is already a member at this point, so Close can release a half-configured
        // port and end a transmit worker that started before the receive worker failed. The first
        // error is then passed on.
        Close();
        throw;
    }
}

void TCustomCommX::ConfigureOpenedPort()
{
    ApplyQueueSizes();
    {
        std::lock_guard lock(shared_->transmitLock);
        device_->purgeTransmit();
    }
    device_->purgeReceive();
    // Each setter below changes its own part of settings_ and sends the whole record, so the
    // record must first hold what the device really uses. Without this, fields from an earlier
    // session would be sent along.
    if (!device_->readSettings(settings_))
        throw ECommError(MsgCannotOpen);
    settings_.xonChar = 0x11;
    settings_.xoffChar = 0x13;
    settings_.errorChar = 0x00;
    // Sent one setting at a time, so that a refusal raises the message of the setting concerned.
    ApplyBitRate(FBitRate);
    ApplyCharSize(FCharSize);
    ApplyParityBit(FParityBit);
    ApplyStopBit(FStopBit);
    ApplyFlowCtrl(FFlowCtrl);
    ApplyTimeouts();
    TapOpened();
    // The workers come last: no packet can leave before the line is set up, and the tap hears of
    // the opening before anything a worker reports.
    StartWorkers();
    platform::Sleep(100);
}

void TCustomCommX::StartWorkers()
{
    // Close leaves both pointers set, so those of the last session are dropped first. If a start
    // below throws, Close then finds null for the worker that never ran, and PurgeTransmit purges
    // the device directly instead of relying on a worker.
    transmitWorker_.reset();
    receiveWorker_.reset();
    try {
        transmitWorker_ = TCommTransThread::Start(shared_, device_, channel_);
    } catch (const std::system_error&) {
        throw ECommError(MsgNoSendThread);
    }
    try {
        receiveWorker_ = TCommReceiveThread::Start(device_, channel_);
    } catch (const std::system_error&) {
        throw ECommError(MsgNoReceiveThread);
    }
}

void TCustomCommX::Close()
{
    // Makes a second call harmless, so the destructor can call this whatever the state of the
    // port.
    if (!device_)
        return;
    SetDtr(false);
    SetRts(false);
    // Empties the queue and the counters while the worker still runs, since it is the worker that
    // discards the packets.
    PurgeTransmit();
    PurgeReceive();
    TapClosing();
    platform::Sleep(100);
    if (transmitWorker_) {
        transmitWorker_->RequestEnd();
        transmitWorker_->Wake();
    }
    if (receiveWorker_)
        receiveWorker_->RequestEnd();
    // Notifications not yet delivered are dropped and their senders released; the
    // device's shutdown wakes the receive worker's wait. No worker touches the
    // device afterwards, so its descriptor can be reused at once.
    if (channel_)
        channel_->close();
    // Dropping the pointer alone would not end the session, because the workers and a Read in
    // progress hold their own references to the device.
    device_->shutdown();
    device_.reset();
    channel_.reset();
    platform::Sleep(100);
}

// ---- setters ----

void TCustomCommX::SendSettings(const char* failureMessage)
{
    // The record only takes what the device accepted; the stored property keeps
    // the value that was asked for.
    if (!device_->writeSettings(settings_)) {
        ECommError error(failureMessage);
        error.Refused(device_->lastRefusal().call, device_->lastRefusal().error);
        // Reloads the record from the device, so that the refused value is not sent again with the
        // next setting. The refusal was copied into the error before this further device call.
        device_->readSettings(settings_);
        throw error;
    }
    // Flow control is left out because ApplyFlowCtrlWord reports it with an event of its own. The
    // test compares addresses, not text, so callers must pass the named constant itself. While
    // Open applies the settings tapping_ is still false, and the Opened event carries them all at
    // once.
    if (tapping_ && failureMessage != MsgFlow) {
        serial::LineEvent event;
        event.kind = serial::LineEvent::Kind::Settings;
        event.settings = settings_;
        event.flowCtrl = FFlowCtrl;
        Tap(event);
    }
}

void TCustomCommX::ApplyPortNo(int value)
{
    FPortNo = value;
    // An open port moves to the new number at once, with all stored properties applied again. If
    // the new port cannot be opened, the object stays closed and keeps the new number.
    if (device_) {
        Close();
        Open();
    }
}

void TCustomCommX::ApplyBitRate(int value)
{
    // Stored before it is checked, as in the other setters. Setting 0 on a closed port therefore
    // raises nothing, but the next Open fails with MsgSpeed.
    FBitRate = value;
    if (!device_)
        return;
    if (value <= 0)
        throw ECommError(MsgSpeed);
    settings_.baudRate = static_cast<uint32_t>(value);
    SendSettings(MsgSpeed);
}

void TCustomCommX::ApplyCharSize(int value)
{
    FCharSize = value;
    if (!device_)
        return;
    // Guards only the narrowing to one byte: 264 would otherwise be sent as 8. Whether a size such
    // as 9 is usable is left to the device.
    if (value < 0 || value > 255)
        throw ECommError(MsgBits);
    settings_.byteSize = static_cast<uint8_t>(value);
    SendSettings(MsgBits);
}

void TCustomCommX::ApplyParityBit(TCommParityBits value)
{
    FParityBit = value;
    if (device_)
        ApplyParityWord();
}

void TCustomCommX::ApplyParityWord()
{
    // A value outside the enum leaves the record's parity as it was and raises nothing.
    switch (FParityBit) {
    case cpbNone: settings_.parity = serial::lineparity::None; break;
    case cpbOdd: settings_.parity = serial::lineparity::Odd; break;
    case cpbEven: settings_.parity = serial::lineparity::Even; break;
    default: return; // stored, not sent
    }
    SendSettings(MsgParity);
}

void TCustomCommX::ApplyStopBit(TCommStopBits value)
{
    FStopBit = value;
    if (device_)
        ApplyStopWord();
}

void TCustomCommX::ApplyStopWord()
{
    switch (FStopBit) {
    case csb1: settings_.stopBits = serial::linestop::One; break;
    case csb1p5: settings_.stopBits = serial::linestop::OneAndHalf; break;
    case csb2: settings_.stopBits = serial::linestop::Two; break;
    default: return; // stored, not sent
    }
    SendSettings(MsgStopBits);
}

void TCustomCommX::ApplyFlowCtrl(TCommFlowCtrls value)
{
    FFlowCtrl = value;
    if (device_)
        ApplyFlowCtrlWord();
}

void TCustomCommX::ApplyFlowCtrlWord()
{
    // Both limits are a quarter of the receive buffer, cut to what 16 bits hold: a buffer of 4096
    // gives 1024, one of 1000000 gives 65535 instead of 250000.
    const int limit = FBufLenReceive / 4;
    settings_.xonLim = static_cast<uint16_t>(std::clamp(limit, 0, 0xFFFF));
    settings_.xoffLim = settings_.xonLim;
    settings_.flags = FlowCtrlWord(FFlowCtrl);
    // The transmit worker loads this again for each burst and run, so a change on an open port
    // takes effect without restarting it.
    shared_->flowCtrl = FFlowCtrl;
    SendSettings(MsgFlow);
    if (tapping_) {
        serial::LineEvent event;
        event.kind = serial::LineEvent::Kind::FlowControl;
        event.settings = settings_;
        event.flowCtrl = FFlowCtrl;
        Tap(event);
    }
}

void TCustomCommX::ApplyTimeOutTrans(int value)
{
    FTimeOutTrans = value;
    if (device_)
        ApplyTimeouts();
}

void TCustomCommX::ApplyTimeOutReceive(int value)
{
    FTimeOutReceive = value;
    if (device_)
        ApplyTimeouts();
}

void TCustomCommX::ApplyTimeouts()
{
    // The receive time-out is taken by Read itself on each call, the transmit
    // time-out by the transmit worker for each packet.
    shared_->timeOutTrans = FTimeOutTrans;
    if (!device_->setTimeouts(FTimeOutTrans, FTimeOutReceive)) {
        ECommError error(MsgTimeouts);
        RaiseRefused(error);
    }
}

// Raises a refused setting with the call that refused it.
void TCustomCommX::RaiseRefused(ECommError& error)
{
    const serial::PortDevice::Refusal refusal = device_->lastRefusal();
    throw error.Refused(refusal.call, refusal.error);
}

void TCustomCommX::ApplyBufLenTrans(int value)
{
    FBufLenTrans = value;
    if (device_)
        ApplyQueueSizes();
}

void TCustomCommX::ApplyBufLenReceive(int value)
{
    FBufLenReceive = value;
    if (device_) {
        ApplyQueueSizes();
        // The Xon and Xoff limits are derived from the receive buffer's length, so they are worked
        // out and sent again.
        ApplyFlowCtrl(FFlowCtrl);
    }
}

void TCustomCommX::ApplyQueueSizes()
{
    // Must come before the casts, which would turn -1 into 4294967295.
    if (FBufLenReceive <= 0 || FBufLenTrans <= 0)
        throw ECommError(MsgBuffers);
    if (!device_->setQueueSizes(static_cast<uint32_t>(FBufLenReceive), static_cast<uint32_t>(FBufLenTrans))) {
        ECommError error(MsgBuffers);
        RaiseRefused(error);
    }
}

// ---- data transfer ----

bool TCustomCommX::Write(const void* data, int count)
{
    // An empty write succeeds even on a closed port; the null test matters only when there is
    // something to send.
    if (count <= 0)
        return true;
    if (!data)
        return false;
    auto bytes = static_cast<const uint8_t*>(data);
    const auto alive = alive_;
    while (count > 0) {
        // Tested again for each packet, since a handler run by the pump below may have closed the
        // port. False can thus follow packets that were already queued.
        if (!device_ || !transmitWorker_)
            return false;
        // Taken anew in each round: after a handler has reopened the port, the counters must be
        // those of the worker that gets the packet.
        auto shared = shared_;
        {
            std::unique_lock lock(shared->counterLock);
            if (shared->workerEnded)
                return false;
            if (shared->pendingPackets >= MaxPendingPackets) {
                // The lock must not be held while pumping: a handler may call Write or
                // TransmitPending, which take it too, and the worker needs it to count packets
                // down.
                lock.unlock();
                dispatcher_->processPending();
                if (!*alive)
                    return false; // a handler deleted this object meanwhile
                lock.lock();
                // Waits a millisecond at most, so that messages keep being pumped while the queue
                // is full. The round then starts over with all its checks.
                shared->counterChanged.wait_for(lock, std::chrono::milliseconds(1), [&] {
                    return shared->pendingPackets < MaxPendingPackets || shared->workerEnded;
                });
                continue;
            }
        }
        // A packet holds at most FBufLenTrans bytes: 10000 bytes with a length of 4096 go as 4096,
        // 4096 and 1808. The lower bound of 1 keeps the loop moving when a length of 0 or less was
        // stored.
        const int chunk = std::min(count, std::max(FBufLenTrans, 1));
        std::vector<uint8_t> packet;
        try {
            packet.assign(bytes, bytes + chunk);
        } catch (const std::bad_alloc&) {
            bytes += chunk; // no memory for this packet: it is dropped
            count -= chunk;
            continue;
        }
        {
            // Counted before it is posted. The worker could otherwise finish the packet first, its
            // subtraction would stop at 0, and the bytes added afterwards would stay pending with
            // nothing left to remove them.
            std::lock_guard lock(shared->counterLock);
            shared->pendingBytes += chunk;
            ++shared->pendingPackets;
        }
        if (!transmitWorker_->Post(std::move(packet))) {
            {
                // The worker was asked to end and did not take the packet, so its share is removed
                // again.
                std::lock_guard lock(shared->counterLock);
                shared->pendingBytes -= chunk;
                --shared->pendingPackets;
            }
            return false;
        }
        transmitWorker_->Wake();
        bytes += chunk;
        count -= chunk;
    }
    // True means queued, not sent: later failures show in FailedPackets and, for line errors,
    // through OnError.
    return true;
}

// Goes by size(), so zero bytes inside the text are sent and no terminator is added.
bool TCustomCommX::WriteString(const std::string& text)
{
    if (text.empty())
        return true;
    return Write(text.data(), static_cast<int>(text.size()));
}

int TCustomCommX::Read(void* buffer, int count)
{
    if (!device_ || !receiveWorker_ || !buffer)
        return -1;
    if (count <= 0)
        return 0;
    auto device = device_; // stays valid even if a handler closes the port meanwhile
    const auto alive = alive_;
    auto out = static_cast<uint8_t*>(buffer);
    // With a time-out of 0 or less the deadline has passed by the first check, so Read returns
    // what is already waiting, possibly 0 bytes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FTimeOutReceive, 0));
    int got = 0;
    for (;;) {
        got += static_cast<int>(device->read(out + got, static_cast<size_t>(count - got)));
        if (got == count)
            return got;
        // Bytes that arrived before the device went away are still handed out; a later call that
        // finds none returns -1.
        if (device->gone()) {
            NoteReadErrors();
            return got > 0 ? got : -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return got;
        dispatcher_->processPending();
        // The alive test must come first, as the other two read members of an object that may be
        // gone. Comparing the devices also catches a handler that closed the port and opened it
        // again.
        if (!*alive || device_ != device || !receiveWorker_)
            return -1; // deleted or closed by a handler meanwhile
        device->waitReadable(std::min(deadline, now + std::chrono::milliseconds(1)));
    }
}

void TCustomCommX::NoteReadErrors()
{
    const uint32_t errors = device_ ? device_->clearErrors() & serial::CE_LINE_ERRORS : 0;
    // Posted rather than calling OnError here, so the handler does not run in the middle of this
    // Read.
    if (errors && channel_)
        channel_->post(WM_COMMERROR, static_cast<intptr_t>(errors));
}

int TCustomCommX::ReadByte()
{
    uint8_t byte = 0;
    // Gives 0 to 255, or -1 both when the time-out passes without a byte and when the port is
    // closed.
    return Read(&byte, 1) == 1 ? byte : -1;
}

int TCustomCommX::TransmitPending() const
{
    if (!device_)
        return 0;
    std::lock_guard lock(shared_->counterLock);
    // The counter has 64 bits, so it is capped before it is narrowed to int.
    return static_cast<int>(std::min<int64_t>(shared_->pendingBytes, INT_MAX));
}

bool TCustomCommX::WaitTransmitIdle(int timeoutMs) const
{
    if (!device_)
        return true;
    // Blocks without pumping messages, which works because the worker posts its error reports and
    // does not wait for their delivery. It also returns true once the worker has ended, since that
    // clears the counters. On half-duplex lines the worker may still be draining and turning RTS
    // back at that moment.
    auto shared = shared_;
    std::unique_lock lock(shared->counterLock);
    return shared->counterChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                           [&] { return shared->pendingBytes <= 0; });
}

uint32_t TCustomCommX::FailedPackets() const
{
    // Counts for the current or latest session; a successful Open starts again at 0. Packets
    // discarded by a purge are not counted as failed.
    return shared_->failedPackets.load();
}

void TCustomCommX::PurgeTransmit()
{
    if (!device_)
        return;
    auto shared = shared_;
    if (!transmitWorker_) {
        std::lock_guard lock(shared->transmitLock);
        device_->purgeTransmit();
        return;
    }
    // From here the worker drops queued packets instead of writing them, but still counts each one
    // down, which is what ends the loop below.
    transmitWorker_->SetDiscard(true);
    // The device is purged again in each round, because a write may have begun just after the
    // previous purge. The worker is woken each time, since it otherwise sleeps until there is a
    // reason to run.
    for (;;) {
        {
            std::lock_guard lock(shared->transmitLock);
            device_->purgeTransmit();
        }
        transmitWorker_->Wake();
        std::unique_lock lock(shared->counterLock);
        if (shared->counterChanged.wait_for(lock, std::chrono::milliseconds(1),
                                            [&] { return shared->pendingBytes <= 0; }))
            break;
    }
    // Left on, this would make the worker discard everything written from now on.
    transmitWorker_->SetDiscard(false);
}

void TCustomCommX::PurgeReceive()
{
    if (device_)
        device_->purgeReceive();
}

int TCustomCommX::InQueueCount()
{
    return device_ ? static_cast<int>(device_->inQueue()) : 0;
}

bool TCustomCommX::WaitReceived(int timeoutMs)
{
    if (!device_)
        return false;
    // The copy keeps the device valid for the whole wait. No messages are pumped meanwhile, unlike
    // in Read.
    const auto device = device_;
    return device->waitReadable(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
}

// ---- modem lines ----

namespace {

serial::LineEvent ModemOutput(serial::LineEvent::Line line, bool on)
{
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::ModemOutput;
    event.line = line;
    event.on = on;
    return event;
}

} // namespace

void TCustomCommX::SetRts(bool on)
{
    if (!device_)
        return;
    device_->setRts(on);
    serial::LineEvent event = ModemOutput(serial::LineEvent::Line::Rts, on);
    Tap(event);
}

void TCustomCommX::SetDtr(bool on)
{
    if (!device_)
        return;
    device_->setDtr(on);
    serial::LineEvent event = ModemOutput(serial::LineEvent::Line::Dtr, on);
    Tap(event);
}

bool TCustomCommX::CtsOn()
{
    if (!device_)
        return false;
    const uint32_t status = device_->modemStatus();
    // Asking for one input reports both to the tap if either has changed since the last query;
    // DsrOn does the same.
    TapModemInputs(status);
    return status & serial::MS_CTS_ON;
}

bool TCustomCommX::DsrOn()
{
    if (!device_)
        return false;
    const uint32_t status = device_->modemStatus();
    TapModemInputs(status);
    return status & serial::MS_DSR_ON;
}

// ---- the line tap ----

void TCustomCommX::SetTap(std::shared_ptr<serial::LineTap> tap)
{
    // Takes effect at the next Open; a running session keeps the tap it was opened with.
    tap_ = std::move(tap);
}

void TCustomCommX::Tap(serial::LineEvent& event)
{
    if (!tapping_ || !shared_->tap)
        return;
    event.time = platform::PauseClockNow();
    // Runs on the caller's thread, while the transmit worker and the device's receive tap call the
    // same object directly, so a tap must cope with calls from several threads.
    shared_->tap->OnLineEvent(event);
}

void TCustomCommX::TapModemInputs(uint32_t status)
{
    // Only CTS and DSR count, so a change in other status bits gives no event. TapOpened sets the
    // remembered value to -1, which no masked status equals, so the first query of a session is
    // always reported.
    const int inputs = static_cast<int>(status & (serial::MS_CTS_ON | serial::MS_DSR_ON));
    if (!tapping_ || inputs == lastModemInputs_)
        return;
    lastModemInputs_ = inputs;
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::ModemInput;
    event.cts = status & serial::MS_CTS_ON;
    event.dsr = status & serial::MS_DSR_ON;
    Tap(event);
}

// The open is told once the line is set up as asked, before any byte can move;
// from then on the device tells the tap of each chunk it receives.
void TCustomCommX::TapOpened()
{
    lastModemInputs_ = -1;
    const auto tap = shared_->tap;
    if (!tap)
        return;
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::Opened;
    event.portNo = FPortNo;
    // The device name only informs the tap, so failing to find it must not make Open fail.
    try {
        event.device = serial::PortTable::hasVirtualLine(FPortNo) ? "(virtual line)"
                                                                  : serial::PortTable::devicePath(FPortNo);
    } catch (...) {
    }
    event.settings = settings_;
    event.flowCtrl = FFlowCtrl;
    // Set before the call, because Tap drops every event while this is false.
    tapping_ = true;
    Tap(event);
    // The callback holds the tap itself and not this object, so it stays valid if a chunk arrives
    // while the port object is going away.
    device_->setReceiveTap(std::make_shared<const serial::InputQueue::Tap>([tap](const uint8_t* data, size_t size) {
        serial::LineEvent received;
        received.kind = serial::LineEvent::Kind::Received;
        received.time = platform::PauseClockNow();
        received.bytes = std::span<const uint8_t>(data, size);
        tap->OnLineEvent(received);
    }));
}

void TCustomCommX::TapClosing()
{
    // An open that failed before TapOpened reports no Closed event, so each one has its Opened.
    if (!tapping_)
        return;
    device_->setReceiveTap(nullptr);
    serial::LineEvent event;
    event.kind = serial::LineEvent::Kind::Closed;
    event.portNo = FPortNo;
    event.settings = settings_;
    event.flowCtrl = FFlowCtrl;
    Tap(event);
    tapping_ = false;
}

// ---- notifications (user-interface thread) ----

void TCustomCommX::HandleNotification(uint32_t message, intptr_t param)
{
    // Drops a notification that arrives when the port is already closed.
    if (!device_)
        return;
    // A failing handler must not reach the worker's caller (Write and Read pump
    // messages, and data transfer never raises).
    try {
        Dispatch(message, param);
    } catch (...) {
    }
}

void TCustomCommX::Dispatch(uint32_t message, intptr_t param)
{
    // Each handler runs from a copy: it may replace itself, or delete this object.
    switch (message) {
    case WM_COMMRECEIVE:
        if (OnReceive) {
            // The count is taken now and not when the notification was sent: an earlier Read may
            // have emptied the queue, and the handler is then not called.
            const int waiting = InQueueCount();
            if (waiting > 0) {
                const TCommReceiveEvent handler = OnReceive;
                handler(this, waiting);
            }
        }
        break;
    case WM_COMMBREAK:
        if (OnBreak) {
            const TCommBreakEvent handler = OnBreak;
            handler(this);
        }
        break;
    case WM_COMMERROR:
        if (OnError) {
            const TCommErrEvent handler = OnError;
            handler(this, static_cast<int>(param));
        }
        break;
    default:
        break;
    }
}
