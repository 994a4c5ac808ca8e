#include "serial/win32_port.h"

// <windows.h> defines EV_*, CE_* and MS_* as macros with the same values as
// serial/line_events.h, which is therefore not included here.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/utf16_win32.h"
#include "serial/port_device.h"
#include "serial/port_shutdown.h"
#include "serial/win32_error.h"

namespace serial {
namespace {

using Clock = PortDevice::Clock;
constexpr auto Forever = Clock::time_point::max();

// How long a cancelled call may take to complete before the port gives it up.
constexpr DWORD CancelWaitMs = 2000;
// A read takes only what the driver counts as waiting, so it completes at once;
// one that does not is cancelled after this long.
constexpr DWORD ReadWaitMs = 1000;
// A WaitCommEvent that the driver refuses outright is tried again after this
// long rather than at once (the input count is taken in between).
constexpr DWORD RefusedWaitRetryMs = 20;
constexpr DWORD ReadChunk = 4096;
constexpr DWORD EventMask = EV_RXCHAR | EV_BREAK | EV_ERR; // 0x00C1
// Bounds of one look at the driver's output queue while waiting for it to empty.
constexpr DWORD DrainStepMinMs = 1;
constexpr DWORD DrainStepMaxMs = 50;

DWORD msUntil(Clock::time_point deadline)
{
    if (deadline == Forever)
        return INFINITE;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<int64_t>(ms, INFINITE - 1));
}

HANDLE makeEvent(bool manualReset)
{
    HANDLE event = ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (!event)
        throw std::runtime_error("CreateEventA");
    return event;
}

// The record's flag word keeps the device-control block's bit layout.
void toDcb(const LineSettings& s, DCB& dcb)
{
    using namespace lineflag;
    dcb = DCB{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = s.baudRate;
    dcb.ByteSize = s.byteSize;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stopBits;
    dcb.fBinary = TRUE; // Windows has no other mode
    dcb.fParity = (s.flags & ParityCheck) != 0;
    dcb.fOutxCtsFlow = (s.flags & OutxCtsFlow) != 0;
    dcb.fOutxDsrFlow = (s.flags & OutxDsrFlow) != 0;
    dcb.fDtrControl = (s.flags & DtrMask) >> 4;
    dcb.fDsrSensitivity = (s.flags & DsrSensitivity) != 0;
    dcb.fTXContinueOnXoff = (s.flags & TxContinueOnXoff) != 0;
    dcb.fOutX = (s.flags & OutX) != 0;
    dcb.fInX = (s.flags & InX) != 0;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = (s.flags & RtsMask) >> 12;
    // Otherwise every line error stops all input and output until ClearCommError.
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = s.xonLim;
    dcb.XoffLim = s.xoffLim;
    dcb.XonChar = s.xonChar;
    dcb.XoffChar = s.xoffChar;
    dcb.ErrorChar = s.errorChar;
}

// Some drivers read back a bit rate of 0 or a frame they do not have: such a
// field keeps what the record held. The port object sets every field before
// it relies on it, but each of its setters sends the whole record.
void fromDcb(const DCB& dcb, LineSettings& s)
{
    using namespace lineflag;
    if (dcb.BaudRate != 0)
        s.baudRate = dcb.BaudRate;
    if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8)
        s.byteSize = dcb.ByteSize;
    if (dcb.Parity <= SPACEPARITY)
        s.parity = dcb.Parity;
    if (dcb.StopBits <= TWOSTOPBITS)
        s.stopBits = dcb.StopBits;
    uint32_t flags = 0;
    flags |= dcb.fBinary ? Binary : 0;
    flags |= dcb.fParity ? ParityCheck : 0;
    flags |= dcb.fOutxCtsFlow ? OutxCtsFlow : 0;
    flags |= dcb.fOutxDsrFlow ? OutxDsrFlow : 0;
    flags |= (static_cast<uint32_t>(dcb.fDtrControl) << 4) & DtrMask;
    flags |= dcb.fDsrSensitivity ? DsrSensitivity : 0;
    flags |= dcb.fTXContinueOnXoff ? TxContinueOnXoff : 0;
    flags |= dcb.fOutX ? OutX : 0;
    flags |= dcb.fInX ? InX : 0;
    flags |= (static_cast<uint32_t>(dcb.fRtsControl) << 12) & RtsMask;
    s.flags = flags;
    s.xonLim = dcb.XonLim;
    s.xoffLim = dcb.XoffLim;
    s.xonChar = dcb.XonChar;
    s.xoffChar = dcb.XoffChar;
    s.errorChar = dcb.ErrorChar;
}

// An overlapped record with its completion event (manual reset). It lives as long
// as the port: the system writes into it until the call completes, and a call the
// port gave up on may complete as late as the close.
struct Overlapped {
    OVERLAPPED ov{};
    HANDLE done;
    bool abandoned = false; // given up while pending: not reused until it completes

    Overlapped() : done(makeEvent(true)) {}
    ~Overlapped() { ::CloseHandle(done); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    // False while an abandoned call is still pending.
    bool start()
    {
        if (abandoned && !HasOverlappedIoCompleted(&ov))
            return false;
        abandoned = false;
        ::ResetEvent(done);
        ov = OVERLAPPED{};
        ov.hEvent = done;
        return true;
    }
};

class Win32Port final : public ShutdownPort {
public:
    Win32Port(HANDLE port, bool modemLines, uint32_t bitRate);
    ~Win32Port() override;

    intptr_t handle() const override { return handle_; }
    bool readSettings(LineSettings& out) override;
    bool writeSettings(const LineSettings& settings) override;
    bool setQueueSizes(uint32_t input, uint32_t output) override;
    bool setTimeouts(int transmitMs, int receiveMs) override;
    Refusal lastRefusal() const override;
    WriteResult write(const uint8_t* data, size_t size, Clock::time_point deadline, bool holdForDsr,
                      std::mutex& startLock) override;
    void purgeTransmit() override;
    void drainTransmit(Clock::time_point deadline) override;
    uint32_t waitEvent() override;
    void purgeReceive() override;
    void setRts(bool on) override { escape(on ? SETRTS : CLRRTS); }
    void setDtr(bool on) override { escape(on ? SETDTR : CLRDTR); }
    uint32_t modemStatus() override;
    bool hasModemLines() const override { return modemLines_; }

private:
    DWORD heldOutputPurge();
    // The helpers that take no lock of their own run with the device in use
    // (useDevice) and closing() checked.
    WriteResult awaitWrite(size_t size, Clock::time_point deadline, uint64_t generation);
    WriteResult endWrite(IoStatus status, size_t size, uint64_t generation);
    IoStatus writeFailed(DWORD error, uint64_t generation);
    bool cancel(Overlapped& call);
    void takeUp() override;
    size_t takeUpLocked(DWORD* errorsSeen = nullptr);
    DWORD readNow(uint8_t* buffer, DWORD size);
    bool awaitCommEvent(DWORD& mask);
    void endPendingWait();
    void escape(DWORD function);
    void refused(const char* call, DWORD error);
    void failed(DWORD error);
    void wakeWaits() override;
    void awaitWake() override;
    void closeDevice() override;

    // INVALID_HANDLE_VALUE once closed; used only with the device in use (see
    // ShutdownPort).
    HANDLE port_;
    const intptr_t handle_;
    HANDLE wake_;  // manual reset: set for good from shutdown on
    HANDLE abort_; // auto reset: set by each transmit purge
    Overlapped write_, read_, event_;
    DWORD eventMask_ = 0; // WaitCommEvent's result: written by the system, like the record
    std::atomic<uint32_t> bitRate_;
    // Held from a read of the port until its bytes are in the input queue, so that
    // the receive worker and a reader taking up bytes keep them in order.
    std::mutex receiveLock_;
    mutable std::mutex refusalLock_;
    Refusal refusal_;
    const bool modemLines_;
};

Win32Port::Win32Port(HANDLE port, bool modemLines, uint32_t bitRate)
    : port_(port), handle_(reinterpret_cast<intptr_t>(port)), wake_(makeEvent(true)), abort_(makeEvent(false)),
      bitRate_(bitRate), modemLines_(modemLines)
{
}

Win32Port::~Win32Port()
{
    closeDevice();
    // A call given up on completes with the close at the latest; its record must
    // outlive that.
    for (Overlapped* call : {&write_, &read_, &event_})
        if (call->abandoned)
            ::WaitForSingleObject(call->done, CancelWaitMs);
    ::CloseHandle(wake_);
    ::CloseHandle(abort_);
}

// ---- settings ----

bool Win32Port::readSettings(LineSettings& out)
{
    const auto use = useDevice();
    if (closing())
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port_, &dcb)) {
        refused("GetCommState", ::GetLastError());
        return false;
    }
    fromDcb(dcb, out);
    return true;
}

// The whole record is built from the port object's own settings, never from what
// the driver reads back: some drivers read back a bit rate of 0 or no parity check.
bool Win32Port::writeSettings(const LineSettings& settings)
{
    const auto use = useDevice();
    if (closing() || gone())
        return false;
    DCB dcb;
    toDcb(settings, dcb);
    if (!::SetCommState(port_, &dcb)) {
        refused("SetCommState", ::GetLastError());
        return false;
    }
    bitRate_ = settings.baudRate;
    return true;
}

bool Win32Port::setQueueSizes(uint32_t input, uint32_t output)
{
    const auto use = useDevice();
    if (closing())
        return false;
    if (!::SetupComm(port_, input, output)) {
        refused("SetupComm", ::GetLastError());
        return false;
    }
    input_.setCapacity(input);
    return true;
}

// Reads take only what ClearCommError counts as waiting, so they return at once
// ({MAXDWORD, 0, 0}); the receive time-out is the port object's own wait for its
// input queue. (The form {MAXDWORD, MAXDWORD, T}, wait up to T for the first
// byte, is left alone: Wine does not do it.) Writes get the driver's own bound
// too, beside the deadline the transmit path keeps for each packet.
bool Win32Port::setTimeouts(int transmitMs, int)
{
    const auto use = useDevice();
    if (closing())
        return false;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = transmitMs > 0 ? static_cast<DWORD>(transmitMs) : 0;
    if (!::SetCommTimeouts(port_, &t)) {
        refused("SetCommTimeouts", ::GetLastError());
        return false;
    }
    return true;
}

PortDevice::Refusal Win32Port::lastRefusal() const
{
    std::lock_guard lock(refusalLock_);
    return refusal_;
}

void Win32Port::refused(const char* call, DWORD error)
{
    {
        std::lock_guard lock(refusalLock_);
        refusal_ = {call, static_cast<int>(error)};
    }
    failed(error);
}

// ---- transmit ----

// The driver holds output for DSR itself (fOutxDsrFlow, set with DTR/DSR flow
// control), so holdForDsr asks nothing more here. Wine ignores DSR flow control:
// under Wine nothing holds the packet.
WriteResult Win32Port::write(const uint8_t* data, size_t size, Clock::time_point deadline, bool,
                             std::mutex& startLock)
{
    const uint64_t generation = purgeGeneration();
    if (size == 0)
        return {IoStatus::Ok, 0};
    const DWORD length = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
    // The same order as a purge: transmit lock, then the handle. The handle stays
    // held while the write is pending, so that the close waits for its end.
    std::unique_lock start(startLock);
    const auto use = useDevice();
    if (const auto stop = stopReason(generation))
        return {*stop, 0};
    if (!write_.start()) {
        vanish(); // the driver never finished a write that was cancelled
        return {IoStatus::Gone, 0};
    }
    DWORD written = 0;
    const BOOL done = ::WriteFile(port_, data, length, &written, &write_.ov);
    const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    start.unlock();
    if (done)
        return {written == length ? IoStatus::Ok : IoStatus::TimedOut, written};
    if (error != ERROR_IO_PENDING)
        return {writeFailed(error, generation), 0};
    return awaitWrite(length, deadline, generation);
}

WriteResult Win32Port::awaitWrite(size_t size, Clock::time_point deadline, uint64_t generation)
{
    for (;;) {
        HANDLE waits[] = {write_.done, wake_, abort_};
        const DWORD r = ::WaitForMultipleObjects(3, waits, FALSE, msUntil(deadline));
        if (r == WAIT_OBJECT_0) {
            DWORD written = 0;
            if (!::GetOverlappedResult(port_, &write_.ov, &written, FALSE))
                return {writeFailed(::GetLastError(), generation), written};
            // The driver's own write time-out ends a write with what it sent.
            return {written == size ? IoStatus::Ok : IoStatus::TimedOut, written};
        }
        if (r == WAIT_OBJECT_0 + 1)
            return endWrite(IoStatus::Closed, size, generation);
        if (r == WAIT_OBJECT_0 + 2) {
            if (purgedSince(generation))
                return endWrite(IoStatus::Aborted, size, generation);
            continue; // a purge from before this write began
        }
        if (r == WAIT_TIMEOUT)
            return endWrite(IoStatus::TimedOut, size, generation);
        return endWrite(IoStatus::Failed, size, generation);
    }
}

// Ends a pending write early: cancelled, and waited for, because the system
// writes into its record until it completes. What the driver had not sent of it
// is dropped with it (only this packet is in the driver, see write).
WriteResult Win32Port::endWrite(IoStatus status, size_t size, uint64_t)
{
    const bool completed = cancel(write_);
    DWORD written = 0;
    if (completed && ::GetOverlappedResult(port_, &write_.ov, &written, FALSE) && written == size)
        return {IoStatus::Ok, written}; // it completed meanwhile
    if (!completed && status != IoStatus::Closed)
        vanish();
    return {status, written};
}

// Cancels a pending call and waits for its completion; false when it did not
// complete in time (the record is then left to the system until the close).
// A transmit purge (PURGE_TXABORT) also ends a pending write on Windows; the
// cancel covers drivers and Wine, whose purge does not.
bool Win32Port::cancel(Overlapped& call)
{
    ::CancelIoEx(port_, &call.ov);
    if (::WaitForSingleObject(call.done, CancelWaitMs) == WAIT_OBJECT_0)
        return true;
    call.abandoned = true;
    return false;
}

IoStatus Win32Port::writeFailed(DWORD error, uint64_t generation)
{
    if (closing())
        return IoStatus::Closed;
    if (error == ERROR_OPERATION_ABORTED && purgedSince(generation))
        return IoStatus::Aborted;
    failed(error);
    if (gone())
        return IoStatus::Gone;
    // Clears the error state, keeping the line errors for the transmit worker.
    DWORD errors = 0;
    if (::ClearCommError(port_, &errors, nullptr))
        noteErrors(errors);
    return IoStatus::Failed;
}

// PURGE_TXABORT | PURGE_TXCLEAR where the driver still holds output (a pending
// write's bytes count there too), else nothing. Windows' drivers drop only
// their own queue, but Wine purges (either flag) by flushing the descriptor,
// and on a pseudo-terminal that drops what the far end has not read yet: bytes
// that left this port long ago (the display's last text at close). Wine's count
// is 0 there, so the purge is left out. Called with the device in use.
DWORD Win32Port::heldOutputPurge()
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (::ClearCommError(port_, &errors, &stat)) {
        noteErrors(errors);
        if (stat.cbOutQue == 0)
            return 0;
    }
    return PURGE_TXABORT | PURGE_TXCLEAR;
}

void Win32Port::purgeTransmit()
{
    const auto use = useDevice();
    if (closing())
        return;
    if (const DWORD purge = heldOutputPurge())
        ::PurgeComm(port_, purge);
    notePurge();
    ::SetEvent(abort_);
}

// Waits until the driver's output queue is empty, looking again after about the
// time the queued characters take on the line. The Win32 API does not tell when
// the UART's shift register is empty; the half-duplex turn-round's own pause
// after this covers the last character.
void Win32Port::drainTransmit(Clock::time_point deadline)
{
    const auto use = useDevice();
    for (;;) {
        if (closing() || gone())
            return;
        DWORD errors = 0;
        COMSTAT stat{};
        if (!::ClearCommError(port_, &errors, &stat)) {
            failed(::GetLastError());
            return;
        }
        noteErrors(errors);
        if (stat.cbOutQue == 0 || Clock::now() >= deadline)
            return;
        const uint32_t rate = std::max<uint32_t>(bitRate_, 1);
        const DWORD lineMs = static_cast<DWORD>((static_cast<uint64_t>(stat.cbOutQue) * 10000 + rate - 1) / rate);
        ::WaitForSingleObject(wake_, std::min(msUntil(deadline), std::clamp(lineMs, DrainStepMinMs, DrainStepMaxMs)));
    }
}

// ---- receive ----

// The receive worker. What has come since the last look is taken up before each
// wait: some USB drivers (CDC) lose EV_RXCHAR for bytes that arrive between a
// read and the next wait, so the input count is read again while it is above 0.
uint32_t Win32Port::waitEvent()
{
    const auto use = useDevice();
    for (;;) {
        if (receiveEnded())
            return 0;
        // A full input queue leaves the rest in the driver, where flow control acts.
        if (input_.space() == 0) {
            input_.waitSpace(Clock::now() + std::chrono::hours(1));
            continue;
        }
        DWORD seen = 0;
        uint32_t events = takeUpLocked(&seen) ? EV_RXCHAR : 0;
        events |= (seen & (CE_OVERRUN | CE_RXPARITY | CE_FRAME)) ? EV_ERR : 0;
        events |= (seen & CE_BREAK) ? EV_BREAK : 0;
        if (events)
            return events;
        DWORD mask = 0;
        if (!awaitCommEvent(mask))
            continue;
        if (mask & EV_RXCHAR)
            takeUpLocked();
        if (mask & (EV_ERR | EV_BREAK)) {
            DWORD errors = 0;
            if (::ClearCommError(port_, &errors, nullptr))
                noteErrors(errors);
        }
        if (mask & EventMask)
            return mask & EventMask;
        // Mask 0: the event mask was changed while waiting (the close does that).
    }
}

// One overlapped WaitCommEvent; false when it brought nothing (the close, a
// purge, a driver that refused).
bool Win32Port::awaitCommEvent(DWORD& mask)
{
    if (!event_.start()) {
        waitForClose(); // the last wait never ended: only the close helps
        return false;
    }
    eventMask_ = 0;
    if (!::WaitCommEvent(port_, &eventMask_, &event_.ov)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            failed(error);
            if (!gone())
                ::WaitForSingleObject(wake_, RefusedWaitRetryMs);
            return false;
        }
        HANDLE waits[] = {event_.done, wake_};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            endPendingWait();
            return false;
        }
        DWORD ignored = 0;
        if (!::GetOverlappedResult(port_, &event_.ov, &ignored, FALSE)) {
            // A purge ends a pending wait on some drivers: wait again.
            const DWORD failure = ::GetLastError();
            if (failure != ERROR_OPERATION_ABORTED)
                failed(failure);
            return false;
        }
    }
    mask = eventMask_;
    return true;
}

// The close ends a pending WaitCommEvent by clearing the event mask: that works
// on Windows and on Wine, where CancelIoEx does not end the wait. The cancel is
// kept for drivers that need it. The record is waited for, never freed pending.
void Win32Port::endPendingWait()
{
    ::SetCommMask(port_, 0);
    cancel(event_);
}

// A reader of the port takes up what has come, so that the handler counts and
// reads the whole of it even while the receive worker waits for its notification.
void Win32Port::takeUp()
{
    const auto use = useDevice();
    if (!closing() && !gone())
        takeUpLocked();
}

// Moves what the driver counts as waiting into the input queue, as far as it has
// room, reading again while the count is above 0. ClearCommError also clears the
// port's error state; its line errors are kept. Called with the device in use.
size_t Win32Port::takeUpLocked(DWORD* errorsSeen)
{
    std::lock_guard order(receiveLock_);
    size_t queued = 0;
    uint8_t buffer[ReadChunk];
    for (;;) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!::ClearCommError(port_, &errors, &stat)) {
            failed(::GetLastError());
            break;
        }
        noteErrors(errors);
        if (errorsSeen)
            *errorsSeen |= errors;
        const DWORD room = static_cast<DWORD>(std::min<size_t>(input_.space(), sizeof buffer));
        const DWORD want = std::min(stat.cbInQue, room);
        if (want == 0)
            break;
        const DWORD n = readNow(buffer, want);
        if (n == 0)
            break;
        const size_t taken = input_.push(buffer, n);
        queued += taken;
        if (taken < n)
            noteErrors(CE_OVERRUN); // the queue shrank under the read
    }
    return queued;
}

// Reads bytes the driver holds; with the read time-outs above the read completes
// at once. Called with the device in use and receiveLock_ taken.
DWORD Win32Port::readNow(uint8_t* buffer, DWORD size)
{
    if (!read_.start())
        return 0;
    DWORD n = 0;
    if (::ReadFile(port_, buffer, size, &n, &read_.ov))
        return n;
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
        failed(error);
        DWORD errors = 0;
        if (!gone() && ::ClearCommError(port_, &errors, nullptr))
            noteErrors(errors);
        return 0;
    }
    HANDLE waits[] = {read_.done, wake_};
    if (::WaitForMultipleObjects(2, waits, FALSE, ReadWaitMs) != WAIT_OBJECT_0 && !cancel(read_))
        return 0;
    if (!::GetOverlappedResult(port_, &read_.ov, &n, FALSE)) {
        const DWORD failure = ::GetLastError();
        if (failure != ERROR_OPERATION_ABORTED)
            failed(failure);
    }
    return n;
}

void Win32Port::purgeReceive()
{
    const auto use = useDevice();
    std::lock_guard order(receiveLock_);
    if (!closing())
        ::PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR);
    input_.clear();
}

// ---- modem lines ----

// While the driver runs RTS or DTR as a handshake it refuses to drive it by hand
// (ERROR_INVALID_PARAMETER); that is no fault of the port.
void Win32Port::escape(DWORD function)
{
    const auto use = useDevice();
    if (closing() || gone() || !modemLines_)
        return;
    if (!::EscapeCommFunction(port_, function))
        failed(::GetLastError());
}

uint32_t Win32Port::modemStatus()
{
    const auto use = useDevice();
    DWORD bits = 0;
    if (closing() || !modemLines_)
        return 0;
    if (!::GetCommModemStatus(port_, &bits)) {
        failed(::GetLastError());
        return 0;
    }
    return bits & (MS_CTS_ON | MS_DSR_ON);
}

// ---- the device's end ----

void Win32Port::failed(DWORD error)
{
    if (win32::classifyCommError(error) == win32::CommErrorKind::Gone)
        vanish();
}

void Win32Port::wakeWaits()
{
    ::SetEvent(wake_);
}

void Win32Port::awaitWake()
{
    ::WaitForSingleObject(wake_, INFINITE);
}

void Win32Port::closeDevice()
{
    if (port_ == INVALID_HANDLE_VALUE)
        return;
    // Output still held by flow control is dropped, and every pending call of
    // this handle ended, before the handle goes: some drivers keep a port "in
    // use" after the close while a WaitCommEvent is pending.
    ::SetCommMask(port_, 0);
    ::PurgeComm(port_, heldOutputPurge() | PURGE_RXABORT | PURGE_RXCLEAR);
    ::CancelIoEx(port_, nullptr);
    ::CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
}

} // namespace

std::string win32DeviceName(const std::string& name)
{
    if (name.find('\\') != std::string::npos)
        return name;
    return "\\\\.\\" + name;
}

std::shared_ptr<PortDevice> openWin32Port(const std::string& name, uint32_t* error)
{
    auto fail = [error](DWORD err) {
        if (error)
            *error = err;
        return nullptr;
    };
    if (name.empty())
        return fail(ERROR_FILE_NOT_FOUND);
    // A name from the settings file or the command line, in UTF-8 as all the
    // program's text: a device path beyond the ANSI code page opens too.
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(win32DeviceName(name));
    if (!wide)
        return fail(ERROR_INVALID_NAME);
    HANDLE port = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return fail(::GetLastError());
    // A handle can open on something that is no serial port; under Wine a Ports
    // entry whose target is missing opens too, and every comm call then fails
    // with error 1. Only a port that hands out its settings counts as open.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    DWORD err = ERROR_SUCCESS;
    if (!::GetCommState(port, &dcb))
        err = win32::NoCommStateBit | ::GetLastError();
    // Reads return at once until the port object sets its own time-outs.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    if (err == ERROR_SUCCESS && (!::SetCommTimeouts(port, &timeouts) || !::SetCommMask(port, EventMask)))
        err = ::GetLastError();
    if (err != ERROR_SUCCESS) {
        ::CloseHandle(port);
        return fail(err);
    }
    // Without modem lines (Wine on a pseudo-terminal, without help) the status
    // query fails: the port then reads every input as off and drives nothing.
    DWORD status = 0;
    const bool modemLines = ::GetCommModemStatus(port, &status) != 0;
    try {
        return std::make_shared<Win32Port>(port, modemLines, dcb.BaudRate);
    } catch (const std::exception&) {
        ::CloseHandle(port);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

} // namespace serial
