// Not a test: draws each page of the window in factory mode with every page on
// (and Display Information again with a serial number typed),
// a message box, the window during a memory-switch set-up against the display
// simulator in process (step line, and the cursor as the X server shows it), the
// port list open with an item's tool tip, and the open-failure box with its
// details open (a missing device, a port held by another process), the last two
// on a fake sysfs, into PNG files, to compare the window with its design by
// eye. Run under a display server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/app/tests/app/app_screenshots OUTDIR
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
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
#include "serial/open_failure_linux.h"
#include "serial/port_discovery_linux.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"
#include "tests/serial/fake_system.h"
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

// Lets the X server draw what was just shown.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The screen around the given widgets (window-relative frames in global coordinates).
QImage ScreenAround(const QList<QWidget*>& widgets)
{
    QRect area;
    for (QWidget* w : widgets)
        if (w && w->isVisible())
            area |= w->frameGeometry();
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area.adjusted(-20, -20, 20, 20));
}

// The port list of a window whose COM2 is an FTDI adapter by its by-id name and
// COM3 an adapter not plugged in, open with COM 2's tool tip showing.
void PortListShot(const QString& out, const serialtest::FakeSystem& sys, const std::string& dir)
{
    std::ofstream(dir + "/R7Custum.ini", std::ios::trunc)
        << "[Ports]\nCOM2=" << sys.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0") << "\nCOM3=" << sys.dev("ttyUSB1")
        << "\n";
    TVQCustomize window;
    window.show();
    Settle(200);
    window.ComboBox3->showPopup();
    Settle(200);
    QAbstractItemView* view = window.ComboBox3->view();
    const QRect item = view->visualRect(window.ComboBox3->model()->index(1, 0));
    QHelpEvent hover(QEvent::ToolTip, item.center(), view->viewport()->mapToGlobal(item.center()));
    QApplication::sendEvent(view->viewport(), &hover);
    Settle(500);
    QList<QWidget*> shown{&window, view->window()};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel"))
            shown.append(top);
    ScreenAround(shown).save(out + QStringLiteral("/ports.png"));
    for (int i = 0; i < window.ComboBox3->count(); ++i)
        std::printf("COM %d: %s\n", i + 1,
                    window.ComboBox3->itemData(i, Qt::ToolTipRole).toString().toUtf8().constData());
    window.ComboBox3->hidePopup();
    window.close();
}

// The open-failure box with its details open.
void DetailsShot(const QString& file, const std::string& details)
{
    QTimer::singleShot(300, [file] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::ActionRole)
                b->click();
        Settle(300);
        ScreenAround({box}).save(file);
        box->accept();
    });
    app::ShowMessageBox(app::BoxKind::Error, "Couldn't open COM Port #3\rPlease check connected COM Port No. with VQ-R.",
                        details);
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
        // Serial No. with a number typed over its cue.
        window.Edit6->setFocus();
        window.Edit6->insert(QStringLiteral("A1234"));
        QApplication::processEvents();
        window.grab().save(out + QStringLiteral("/serial-typed.png"));
        window.Edit6->clear();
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

    // A machine with an FTDI adapter and a built-in ttyS0 without a UART.
    {
        serialtest::FakeSystem sys;
        sys.addUsbSerial("ttyUSB0", {"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"}, "ftdi_sio",
                         "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
        sys.addUart("ttyS0", "platform/serial8250", "serial8250", "0");
        serial::SetSystemRoots(sys.roots());
        PortListShot(out, sys, dir);
        serial::ExplainSources sources;
        DetailsShot(out + QStringLiteral("/details-missing.png"),
                    serial::explainOpenFailure({3, sys.dev("ttyUSB1"), ENOENT, "Couldn't open the COM port."}, sources));
        sys.addProcess(1234, "ModemManager", {sys.dev("ttyUSB0")});
        DetailsShot(out + QStringLiteral("/details-held.png"),
                    serial::explainOpenFailure(
                        {3, sys.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"), EBUSY, "Couldn't open the COM port."},
                        sources));
        serial::SetSystemRoots({});
    }
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    serial::PortTable::reset();
    return 0;
}
