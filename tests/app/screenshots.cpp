// Not a test: draws each page of the window and a message box into PNG files, to
// compare the window with its design by eye. Run under a display server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/app/tests/app/app_screenshots OUTDIR
#include <cstdio>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "app/message_box.h"
#include "app/unit1.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    TVQCustomize window;
    window.show();
    QApplication::processEvents();
    for (int page = 0; page < 4; ++page) {
        window.SetPageTabVisible(page, true);
        window.SetActivePage(page);
        window.PageControl1Change();
        QApplication::processEvents();
        window.grab().save(out + QStringLiteral("/page%1.png").arg(page));
    }
    QTabBar* bar = window.PageControl1->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        std::printf("tab %d: %d px wide\n", i, bar->tabRect(i).width());
    std::printf("font: %s %dpx\n", window.font().family().toLatin1().constData(), window.font().pixelSize());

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
    window.close();
    return 0;
}
