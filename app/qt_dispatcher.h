#pragma once
// The user-interface dispatcher of the window: work queued from a worker thread
// runs on the Qt GUI thread, either in the event loop or while a handler pumps
// pending messages. A worker that sends synchronously waits until its call has
// run there, or until the call is dropped (port closed, dispatcher shut down).
#include <deque>
#include <memory>
#include <mutex>

#include <QObject>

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
    void runQueued();

    std::mutex mutex_;
    std::deque<std::shared_ptr<platform::UiCall>> queue_;
    bool posted_ = false; // a wake-up event is on its way to the receiver
    bool down_ = false;
    Receiver* receiver_ = nullptr; // lives on the GUI thread; guarded by mutex_ for posting
};

} // namespace app
