#pragma once
// An in-process serial line: one end is a port device the port object opens like
// any other (through the port table), the other end is driven by a test or by the
// display simulator. The peer's RTS and DTR reach the port's CTS and DSR; breaks
// and line errors can be injected; every packet and modem-line change the port
// makes is traced in order.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "serial/line_settings.h"

namespace serial {

class PortDevice;
class VirtualPort;

class VirtualLine : public std::enable_shared_from_this<VirtualLine> {
public:
    using Clock = std::chrono::steady_clock;

    struct TraceEntry {
        enum Kind { Data, Rts, Dtr } kind;
        std::vector<uint8_t> data; // Data: one packet as the port wrote it
        bool on = false;           // Rts, Dtr: the new level
        Clock::time_point at;
    };
    // Called on the port's writing thread with each packet; may answer with write().
    using DataHandler = std::function<void(const uint8_t* data, size_t size)>;

    static std::shared_ptr<VirtualLine> create();
    ~VirtualLine();

    // ---- the peer's end ----
    void setRts(bool on); // the port's CTS
    void setDtr(bool on); // the port's DSR
    // Without modem lines (like a pseudo-terminal) the port reads CTS and DSR off,
    // its RTS/DTR changes go nowhere and nothing holds its output.
    void setModemLines(bool present);
    // Bytes to the port. What its input queue cannot hold is lost, with an overrun
    // error, as on a real line. Returns the bytes accepted (0 while no port is open).
    size_t write(const uint8_t* data, size_t size);
    size_t write(std::string_view text);
    void sendBreak();
    // Line errors (CE_* bits). Unannounced errors raise no event; the port only finds
    // them when it next asks for its error state (as after a failed write).
    void injectErrors(uint32_t ceBits, bool announce = true);
    // The device vanishes under the open port (adapter pulled).
    void hangUp();
    // Holds the port's receive worker back, as a busy machine may: while held, its
    // wait for line events does not return, so nothing is announced to the
    // user-interface thread; bytes still reach the port's input queue, where
    // InQueueCount and Read find them. Releasing lets the worker announce what
    // came meanwhile. Holds for later opens too, until released.
    void holdReceiveEvents(bool held);

    void setDataHandler(DataHandler handler);
    // Everything the port wrote, and the same cut into its packets.
    std::vector<uint8_t> received() const;
    std::vector<std::vector<uint8_t>> packets() const;
    std::vector<TraceEntry> trace() const;
    void clearReceived();
    // Waits until the port has written at least n bytes in all.
    bool waitReceived(size_t n, std::chrono::milliseconds timeout) const;

    // ---- the port's state as the peer sees it ----
    bool portOpen() const;
    bool portRts() const;
    bool portDtr() const;
    LineSettings portSettings() const;
    int openCount() const; // how many times a port was opened on this line
    // Waits until the port's RTS is at the given level.
    // Waits until a write of the port has been held by flow control (at any time so far).
    bool waitWriteHeld(std::chrono::milliseconds timeout) const;
    bool waitPortRts(bool on, std::chrono::milliseconds timeout) const;

    // ---- used by the port table ----
    // The port end; nullptr while a port is already open on this line.
    std::shared_ptr<PortDevice> openPort();

private:
    friend class VirtualPort;
    VirtualLine() = default;

    // Port side, called by VirtualPort.
    void portClosed(VirtualPort* port);
    void portWrote(const uint8_t* data, size_t size);
    void portSetLine(TraceEntry::Kind kind, bool on);
    void portApplied(const LineSettings& settings);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    VirtualPort* port_ = nullptr;
    bool peerRts_ = false;
    bool peerDtr_ = false;
    bool modemLines_ = true;
    bool eventsHeld_ = false;
    bool portRts_ = false;
    bool portDtr_ = false;
    LineSettings settings_;
    int openCount_ = 0;
    int heldWrites_ = 0;
    DataHandler handler_;
    std::vector<uint8_t> received_;
    std::vector<TraceEntry> trace_;
};

} // namespace serial
