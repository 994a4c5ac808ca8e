#pragma once
// The serial port object. It owns one port while open, keeps the line parameters
// and applies every change at once while open. Data are never written on the
// caller's thread: Write cuts them into packets for the transmit worker, and the
// receive worker reports line events to the user-interface thread, where OnError,
// OnBreak and OnReceive run (in that order for one wake-up) while it waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "serial/comm_error.h"
#include "serial/comm_types.h"
#include "serial/line_settings.h"

namespace platform {
class UiChannel;
class UiDispatcher;
} // namespace platform

namespace serial {
class PortDevice;
class LineTap;
struct LineEvent;
}

class TCommTransThread;
class TCommReceiveThread;

// Messages between the workers and the notification handler.
constexpr uint32_t WM_COMMTRANSMIT = 0x0500;
constexpr uint32_t WM_COMMRECEIVE = 0x0500;
constexpr uint32_t WM_COMMBREAK = 0x0501;
constexpr uint32_t WM_COMMERROR = 0x0502;

// State the workers share with the port object. It lives as long as any of them
// holds it, so a worker that outlives Close, or the object itself, touches nothing freed.
struct TCommShared {
    // A writer waits while this many packets are on their way.
    static constexpr int MaxPendingPackets = 32;
    // A writer waiting for room is woken once the worker has brought the packets
    // down to this many (or the 1 ms pump finds room first), not after every
    // packet: one wake-up then refills half the queue.
    static constexpr int RoomMark = MaxPendingPackets / 2;

    std::mutex transmitLock; // starting a port write against a transmit purge
    std::mutex counterLock;  // pending bytes and packets
    // Notified when pending bytes reach 0, pending packets reach RoomMark, or the
    // worker ends.
    std::condition_variable counterChanged;
    int64_t pendingBytes = 0;
    int pendingPackets = 0;
    bool workerEnded = false; // the transmit worker has stopped; nothing pending will leave

    std::atomic<TCommFlowCtrls> flowCtrl{cfcRtsCts};
    std::atomic<int> timeOutTrans{3000};
    std::atomic<uint32_t> failedPackets{0};
    // The session's line tap, or none; set before the workers start, never changed after.
    std::shared_ptr<serial::LineTap> tap;
};

class TCustomCommX {
public:
    // dispatcher: the user-interface thread's queue; the application's by default.
    explicit TCustomCommX(std::shared_ptr<platform::UiDispatcher> dispatcher = nullptr);
    virtual ~TCustomCommX();
    TCustomCommX(const TCustomCommX&) = delete;
    TCustomCommX& operator=(const TCustomCommX&) = delete;

    // Raises ECommError; a port that cannot be opened raises "Couldn't open the
    // COM port." with the device path and the errno of the failed open.
    void Open();
    void Close();
    bool IsOpen() const;
    // The open device's number, or -1 while closed.
    intptr_t Handle() const;

    virtual bool Write(const void* data, int count);
    virtual int Read(void* buffer, int count);
    bool WriteString(const std::string& text);
    int ReadByte();

    int TransmitPending() const;
    // Waits, without pumping, until nothing is pending or the time-out passes.
    bool WaitTransmitIdle(int timeoutMs) const;
    // Packets the transmit worker could not write (failed, timed out, line gone)
    // since the last Open: their bytes never left.
    uint32_t FailedPackets() const;
    void PurgeTransmit();
    void PurgeReceive();
    int InQueueCount();
    // Waits, without pumping, until received bytes wait in the port's input queue
    // or the time-out passes; true when bytes wait. Bytes the driver holds that
    // the receive worker has not taken up yet end no wait: InQueueCount finds them.
    bool WaitReceived(int timeoutMs);

    void SetRts(bool on);
    void SetDtr(bool on);
    bool CtsOn();
    bool DsrOn();

    // Told of every event on the line from the next Open on (see serial/line_tap.h);
    // a tap set while open takes effect at the next Open. Empty: none.
    void SetTap(std::shared_ptr<serial::LineTap> tap);

    TCommReceiveEvent OnReceive;
    TCommBreakEvent OnBreak;
    TCommErrEvent OnError;

protected:
    // Setter logic: the value is stored first; the rest happens only while open.
    void ApplyPortNo(int value);
    void ApplyBitRate(int value);
    void ApplyCharSize(int value);
    void ApplyParityBit(TCommParityBits value);
    void ApplyStopBit(TCommStopBits value);
    void ApplyFlowCtrl(TCommFlowCtrls value);
    void ApplyTimeOutTrans(int value);
    void ApplyTimeOutReceive(int value);
    void ApplyBufLenTrans(int value);
    void ApplyBufLenReceive(int value);

    int FPortNo = 1;
    int FBitRate = 9600;
    int FCharSize = 8;
    TCommParityBits FParityBit = cpbNone;
    TCommStopBits FStopBit = csb1;
    TCommFlowCtrls FFlowCtrl = cfcRtsCts;
    int FTimeOutTrans = 3000;
    int FTimeOutReceive = 3000;
    int FBufLenTrans = 2048;
    int FBufLenReceive = 2048;

private:
    void ConfigureOpenedPort();
    void SendSettings(const char* failureMessage);
    void ApplyTimeouts();
    [[noreturn]] void RaiseRefused(ECommError& error);
    void ApplyQueueSizes();
    void ApplyFlowCtrlWord();
    void ApplyParityWord();
    void ApplyStopWord();
    void StartWorkers();
    void NoteReadErrors();
    void HandleNotification(uint32_t message, intptr_t param);
    void Dispatch(uint32_t message, intptr_t param);
    // Tells the session's tap, once the open has been told (user-interface thread).
    void Tap(serial::LineEvent& event);
    void TapModemInputs(uint32_t status);
    void TapOpened();
    void TapClosing();

    std::shared_ptr<platform::UiDispatcher> dispatcher_;
    // False once the destructor has begun: Write and Read pump messages, and a
    // handler run by that pump may delete the object under them.
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<TCommShared> shared_;
    // The open port and this session's notification channel; empty while closed.
    std::shared_ptr<serial::PortDevice> device_;
    std::shared_ptr<platform::UiChannel> channel_;
    std::shared_ptr<TCommTransThread> transmitWorker_;
    std::shared_ptr<TCommReceiveThread> receiveWorker_;
    serial::LineSettings settings_;
    std::shared_ptr<serial::LineTap> tap_;
    bool tapping_ = false;      // the session's open was told to the tap
    int lastModemInputs_ = -1;  // the modem inputs last told to the tap; -1: none yet
};
