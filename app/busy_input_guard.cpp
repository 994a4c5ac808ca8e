#include "app/busy_input_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace app {
namespace {

// What the user does with mouse, keyboard and input method; the busy window refuses it.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The input that moves the keyboard focus to the widget under the pointer. Qt
// does that before any filter of the widget sees the event.
bool GivesFocus(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel ||
           type == QEvent::TouchBegin;
}

} // namespace

void BusyInputGuard::Begin()
{
    focusBeforeBusy_ = window_.focusWidget();
    qApp->installEventFilter(this);
}

void BusyInputGuard::End()
{
    qApp->removeEventFilter(this);
}

bool BusyInputGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsUserInput(event->type()))
        return QObject::eventFilter(watched, event);
    // The platform delivers a click to the window's platform window, which hands
    // it to the widget under the pointer, moving the focus there on the way:
    // refused at the platform window, it reaches no widget.
    if (watched == window_.windowHandle() && GivesFocus(event->type()))
        return true;
    if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == &window_ || window_.isAncestorOf(w)) {
            // One sent straight to a widget has moved the focus already: it goes back.
            if (GivesFocus(event->type()) && window_.focusWidget() != focusBeforeBusy_) {
                if (focusBeforeBusy_)
                    focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
                else if (QWidget* moved = window_.focusWidget())
                    moved->clearFocus();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
