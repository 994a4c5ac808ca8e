/*
 * Turns the line events of a port into synchronous messages on the notification channel until an
 * end is requested or the wait yields no event. RequestEnd only raises a flag, so the device must
 * be shut down as well to release a wait in progress.
 */
#include "serial/comm_receive_thread.h"

#include "platform/ui_channel.h"
#include "platform/worker_thread.h"
#include "serial/custom_commx.h"
#include "serial/line_events.h"
#include "serial/port_device.h"

std::shared_ptr<TCommReceiveThread> TCommReceiveThread::Start(std::shared_ptr<serial::PortDevice> port,
                                                              std::shared_ptr<platform::UiChannel> window)
{
    std::shared_ptr<TCommReceiveThread> worker(new TCommReceiveThread(std::move(port), std::move(window)));
    // The body's copy keeps the object alive until Execute returns, even if the owner has let go
    // of it.
    platform::StartWorker([worker] { worker->Execute(); });
    return worker;
}

TCommReceiveThread::TCommReceiveThread(std::shared_ptr<serial::PortDevice> port,
                                       std::shared_ptr<platform::UiChannel> window)
    : port_(std::move(port)), window_(std::move(window))
{
}

void TCommReceiveThread::RequestEnd()
{
    terminated_ = true;
}

void TCommReceiveThread::Execute()
{
    while (!terminated_) {
        const uint32_t mask = port_->waitEvent();
        // The flag is tested again because it may have been raised during the wait.
        if (terminated_ || mask == 0)
            break;
        const uint32_t errors = port_->clearErrors() & serial::CE_LINE_ERRORS;
        if (errors)
            window_->send(WM_COMMERROR, static_cast<intptr_t>(errors));
        if (mask & serial::EV_BREAK)
            window_->send(WM_COMMBREAK, static_cast<intptr_t>(mask));
        if (mask & serial::EV_RXCHAR)
            window_->send(WM_COMMRECEIVE, 0);
    }
}
