#include "app/message_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace app {
namespace {
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

std::string DisplayText(const std::string& text)
{
    return operations::ShownText(text);
}

void ShowMessageBox(BoxKind kind, const std::string& text)
{
    if (Hook() && Hook()(kind, text))
        return;
    // No parent: the box belongs to the screen, not to the (possibly disabled) window.
    QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    kind == BoxKind::Error ? QStringLiteral("Error") : QStringLiteral("Information"),
                    QString::fromLatin1(DisplayText(text)), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize size = box.sizeHint();
        box.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
    box.exec();
}

} // namespace app
