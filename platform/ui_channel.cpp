/*
 * Wraps each message in a UiCall that the dispatcher queues and that leads back to deliver(). The
 * call holds the channel weakly, so a queued message does not keep it alive, and pending_ lets
 * close() cancel calls and release their senders.
 */
#include "platform/ui_channel.h"

#include <algorithm>

namespace platform {

std::shared_ptr<UiChannel> UiChannel::create(std::shared_ptr<UiDispatcher> dispatcher, Handler handler)
{
    return std::shared_ptr<UiChannel>(new UiChannel(std::move(dispatcher), std::move(handler)));
}

UiChannel::UiChannel(std::shared_ptr<UiDispatcher> dispatcher, Handler handler)
    : dispatcher_(std::move(dispatcher)), handler_(std::move(handler))
{
}

std::shared_ptr<UiCall> UiChannel::queue(uint32_t message, intptr_t param)
{
    std::weak_ptr<UiChannel> self = weak_from_this();
    auto call = std::make_shared<UiCall>([self, message, param] {
        if (auto channel = self.lock())
            channel->deliver(message, param);
    });
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return nullptr;
        // Calls that nobody holds any more are dropped here, so the list does not grow with every
        // message.
        std::erase_if(pending_, [](const std::weak_ptr<UiCall>& c) { return c.expired(); });
        pending_.push_back(call);
    }
    // If close() comes in before this, it has already cancelled the call through pending_, and
    // running it later does nothing.
    dispatcher_->enqueue(call);
    return call;
}

bool UiChannel::send(uint32_t message, intptr_t param)
{
    auto call = queue(message, param);
    // Must not be called on the thread that runs the dispatcher's calls: it would wait for work
    // only that thread can do.
    return call && call->wait();
}

void UiChannel::post(uint32_t message, intptr_t param)
{
    queue(message, param);
}

void UiChannel::close()
{
    std::vector<std::weak_ptr<UiCall>> pending;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        pending.swap(pending_);
        handler.swap(handler_);
    }
    for (auto& weak : pending)
        if (auto call = weak.lock())
            call->cancel();
}

void UiChannel::deliver(uint32_t message, intptr_t param)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return;
        // The handler runs from a copy without the lock, so it may post to or close its own
        // channel.
        handler = handler_;
    }
    if (handler)
        handler(message, param);
}

} // namespace platform
