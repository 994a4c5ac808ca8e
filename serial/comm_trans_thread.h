#pragma once
// The transmit worker: takes packets from its own first-in first-out queue and
// writes them to the port in order, switching the line direction for half-duplex use.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/auto_reset_event.h"

namespace platform {
class UiChannel;
}
namespace serial {
class PortDevice;
struct PacketView;
}
struct TCommShared;

class TCommTransThread : public std::enable_shared_from_this<TCommTransThread> {
public:
    // Starts the worker; throws std::system_error when no thread can be created.
    static std::shared_ptr<TCommTransThread> Start(std::shared_ptr<TCommShared> owner,
                                                   std::shared_ptr<serial::PortDevice> port,
                                                   std::shared_ptr<platform::UiChannel> window);

    // Queues one packet (WM_COMMTRANSMIT); false once the worker was asked to end.
    bool Post(std::vector<uint8_t> packet);
    void Wake();
    void RequestEnd();
    void SetDiscard(bool on);

private:
    TCommTransThread(std::shared_ptr<TCommShared> owner, std::shared_ptr<serial::PortDevice> port,
                     std::shared_ptr<platform::UiChannel> window);
    void Execute();
    void Run();
    void Ended();
    size_t WriteRun(std::span<const serial::PacketView> run,
                    const std::deque<std::chrono::steady_clock::time_point>& posted, size_t first);
    void Finished(size_t length, bool ok);
    std::chrono::milliseconds WriteTimeout() const;
    void PacketDone(size_t length);
    void TapPacket(const serial::PacketView& packet, std::chrono::steady_clock::time_point posted, bool sent);
    void TapRts(bool on);
    void BeginTransmit();
    void EndTransmit();

    std::shared_ptr<TCommShared> owner_;
    std::shared_ptr<serial::PortDevice> port_;
    std::shared_ptr<platform::UiChannel> window_;
    platform::AutoResetEvent wake_;
    std::atomic<bool> discard_{false};
    std::atomic<bool> terminated_{false};
    std::mutex queueLock_;
    std::deque<std::vector<uint8_t>> queue_;
    // When each queued packet was posted, for the line tap (same order as queue_).
    std::deque<std::chrono::steady_clock::time_point> posted_;
};
