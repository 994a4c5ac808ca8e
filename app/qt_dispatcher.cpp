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
        owner_->calls_.runQueued();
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
    calls_.close();
    // No wake-up is posted any more. Deleting the receiver also discards one
    // still on its way to it.
    delete receiver_;
    receiver_ = nullptr;
}

void QtDispatcher::enqueue(std::shared_ptr<platform::UiCall> call)
{
    // postEvent is safe from any thread; the receiver cannot go while the
    // wake-up runs.
    calls_.post(std::move(call), [this] { QCoreApplication::postEvent(receiver_, new QEvent(WakeEvent)); });
}

void QtDispatcher::processPending()
{
    QCoreApplication::processEvents();
    calls_.runQueued();
}

} // namespace app
