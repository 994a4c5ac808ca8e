#include "app/qt_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/ui_call.h"

namespace app {
namespace {
const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

class QtDispatcher::Receiver : public QObject {
public:
    explicit Receiver(QtDispatcher* owner) : owner_(owner) {}

    bool event(QEvent* e) override
    {
        if (e->type() != WakeEvent)
            return QObject::event(e);
        owner_->runQueued();
        return true;
    }

private:
    QtDispatcher* owner_;
};

QtDispatcher::QtDispatcher() : receiver_(new Receiver(this)) {}

QtDispatcher::~QtDispatcher()
{
    shutdown();
}

void QtDispatcher::shutdown()
{
    std::deque<std::shared_ptr<platform::UiCall>> left;
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        down_ = true;
        left.swap(queue_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    // Deleting the receiver also discards a wake-up event still posted to it.
    delete receiver;
    for (auto& call : left)
        call->cancel();
}

void QtDispatcher::enqueue(std::shared_ptr<platform::UiCall> call)
{
    std::unique_lock lock(mutex_);
    if (down_) {
        lock.unlock();
        call->cancel();
        return;
    }
    queue_.push_back(std::move(call));
    if (!posted_) {
        posted_ = true;
        // postEvent is safe from any thread; the receiver cannot go while we hold the lock.
        QCoreApplication::postEvent(receiver_, new QEvent(WakeEvent));
    }
}

void QtDispatcher::processPending()
{
    QCoreApplication::processEvents();
    runQueued();
}

void QtDispatcher::runQueued()
{
    for (;;) {
        std::shared_ptr<platform::UiCall> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                posted_ = false;
                return;
            }
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            call->run();
        } catch (...) {
            // A notification handler's failure stays with it; the sender was released.
        }
    }
}

} // namespace app
