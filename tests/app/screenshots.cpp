// Not a test: draws each page of the window in factory mode with every page on,
// a message box, and the window during a memory-switch set-up against the
// display simulator in process (step line, and the cursor as the X server shows
// it), into PNG files, to compare the window with its design by eye. Run under a
// display server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/app/tests/app/app_screenshots OUTDIR
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "app/message_box.h"
#include "app/qt_dispatcher.h"
#include "app/unit1.h"
#include "display/vqr.h"
#include "platform/application.h"
#include "platform/worker_thread.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"
#include "x_probe.h"

namespace {

// The screen around the window with the cursor drawn where the server shows it
// (a screen grab leaves the cursor out).
QImage ScreenWithCursor(const QWidget& window)
{
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32);
    apptest::XProbe probe;
    if (probe.ok()) {
        const auto cursor = probe.cursorPicture();
        QImage picture(reinterpret_cast<const uchar*>(cursor.argb.data()), cursor.width, cursor.height,
                       QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shot);
        painter.drawImage(QPoint(cursor.x - cursor.xhot, cursor.y - cursor.yhot), picture);
        std::printf("cursor during the operation: %s\n", probe.cursorName().c_str());
    }
    return shot.copy(window.frameGeometry().adjusted(-40, -40, 40, 40));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    // Factory mode with the Command default page on: all four pages.
    const std::string dir = QDir::tempPath().toStdString() + "/vqr-shots-" + std::to_string(::getpid());
    QDir().mkpath(QString::fromStdString(dir));
    if (::chdir(dir.c_str()) != 0)
        return 1;
    std::ofstream(dir + "/R7Custum.ini") << "[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n";
    sim::InProcessDisplay display(1, sim::BusyLine::Cts);
    {
        TVQCustomize window;
        window.show();
        QApplication::processEvents();
        for (int page = 0; page < 4; ++page) {
            window.SetActivePage(page);
            window.PageControl1Change();
            QApplication::processEvents();
            window.grab().save(out + QStringLiteral("/page%1.png").arg(page));
        }
        QTabBar* bar = window.PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            std::printf("tab %d: %d px wide\n", i, bar->tabRect(i).width());
        std::printf("font: %s %dpx, tabs %dpx\n", window.font().family().toLatin1().constData(),
                    window.font().pixelSize(), bar->font().pixelSize());

        // A memory-switch set-up, pictured while it writes memory switch 5, with
        // the pointer over the page.
        window.SetActivePage(2);
        window.PageControl1Change();
        QApplication::processEvents();
        apptest::XProbe pointer;
        if (pointer.ok()) {
            const QPoint spot = window.mapToGlobal(QPoint(200, 150));
            pointer.movePointer(spot.x(), spot.y());
        }
        QApplication::processEvents();
        auto step = Device->OnStep;
        Device->OnStep = [&](const std::string& text) {
            if (step)
                step(text);
            if (text == "Writing memory switch 5...")
                ScreenWithCursor(window).save(out + QStringLiteral("/busy.png"));
        };
        app::SetMessageBoxHook([](app::BoxKind, const std::string&) { return true; });
        window.Button1->click();
        app::SetMessageBoxHook(nullptr);
        window.close();
    }

    // A box, grabbed with the screen around it while it is up.
    QTimer::singleShot(300, [&] {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(out + QStringLiteral("/box.png"));
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->grab().save(out + QStringLiteral("/box-only.png"));
            box->accept();
        }
    });
    app::ShowMessageBox(app::BoxKind::Error,
                        "Couldn't open COM Port #3\rPlease check connected COM Port No. with VQ-R.");
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    serial::PortTable::reset();
    return 0;
}
