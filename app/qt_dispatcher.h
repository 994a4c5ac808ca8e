#pragma once
// The user-interface dispatcher of the window: work queued from a worker thread
// runs on the Qt GUI thread, either in the event loop or while a handler pumps
// pending messages. A worker that sends synchronously waits until its call has
// run there, or until the call is dropped (port closed, dispatcher shut down).
#include <memory>

#include <QObject>

#include "platform/posted_calls.h"
#include "platform/ui_dispatcher.h"

namespace app {

class QtDispatcher : public platform::UiDispatcher {
public:
    // Create on the GUI thread, after the QApplication.
    QtDispatcher();
    ~QtDispatcher() override;

    void enqueue(std::shared_ptr<platform::UiCall> call) override;
    // GUI thread: runs pending Qt events and every queued call, then returns.
    void processPending() override;
    // Drops what is queued and every later call (their senders are released).
    // Call on the GUI thread before the QApplication goes.
    void shutdown();

private:
    class Receiver;

    platform::PostedCalls calls_;
    // Lives on the GUI thread; read by the wake-up under calls_' lock, and
    // deleted only once calls_ is closed.
    Receiver* receiver_ = nullptr;
};

} // namespace app
