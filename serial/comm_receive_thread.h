#pragma once
// The receive worker: waits for line events and reports them synchronously to the
// notification channel, in the order error, break, receive.
#include <atomic>
#include <memory>

namespace platform {
class UiChannel;
}
namespace serial {
class PortDevice;
}

class TCommReceiveThread {
public:
    // Starts the worker; throws std::system_error when no thread can be created.
    static std::shared_ptr<TCommReceiveThread> Start(std::shared_ptr<serial::PortDevice> port,
                                                     std::shared_ptr<platform::UiChannel> window);
    // The port's shutdown wakes the wait; the worker then ends.
    void RequestEnd();

private:
    TCommReceiveThread(std::shared_ptr<serial::PortDevice> port, std::shared_ptr<platform::UiChannel> window);
    void Execute();

    std::shared_ptr<serial::PortDevice> port_;
    std::shared_ptr<platform::UiChannel> window_;
    std::atomic<bool> terminated_{false};
};
