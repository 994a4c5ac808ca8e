#pragma once
// The busy window's input guard: while an operation runs the window's own
// widgets get none of the user's input, and the message box gets it all.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace app {

class BusyInputGuard : public QObject {
public:
    explicit BusyInputGuard(QWidget& window) : window_(window) {}

    // Notes where the keyboard focus is and starts refusing the user's input,
    // filtering all of the application's events.
    void Begin();
    // Gives the window its input back.
    void End();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QPointer<QWidget> focusBeforeBusy_; // the keyboard focus when the operation began
};

} // namespace app
