#pragma once
// A notification target on the user-interface thread: what a worker "sends" to.
// send() runs the handler there and waits; post() queues it without waiting.
// Once closed, calls that have not started are dropped and their senders released,
// and no handler runs again.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui_dispatcher.h"

namespace platform {

class UiChannel : public std::enable_shared_from_this<UiChannel> {
public:
    using Handler = std::function<void(uint32_t message, intptr_t param)>;

    static std::shared_ptr<UiChannel> create(std::shared_ptr<UiDispatcher> dispatcher, Handler handler);

    // Worker thread: runs the handler on the user-interface thread and waits for it.
    // False when the message was dropped (channel closed, dispatcher gone).
    bool send(uint32_t message, intptr_t param);
    // Any thread: queues the handler call and returns at once.
    void post(uint32_t message, intptr_t param);
    // Drops every call not yet started and refuses new ones.
    void close();

private:
    UiChannel(std::shared_ptr<UiDispatcher> dispatcher, Handler handler);
    std::shared_ptr<UiCall> queue(uint32_t message, intptr_t param);
    void deliver(uint32_t message, intptr_t param);

    std::shared_ptr<UiDispatcher> dispatcher_;
    std::mutex mutex_;
    bool open_ = true;
    Handler handler_;
    std::vector<std::weak_ptr<UiCall>> pending_;
};

} // namespace platform
