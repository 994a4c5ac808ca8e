// The program entry: the application, its title, the one window and the message loop.
#include <chrono>
#include <memory>

#include <QApplication>

#include "app/font_warmup.h"
#include "app/qt_dispatcher.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/worker_thread.h"

int main(int argc, char** argv)
{
    app::FontWarmUp fonts;
    QApplication application(argc, argv);
    // The title of the application (not appended to the window's own caption).
    QApplication::setApplicationName(QStringLiteral("VQ-R Customization Tool"));
    QApplication::setDesktopFileName(QStringLiteral("vqr-customize"));
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);

    fonts.wait();
    int result = 0;
    {
        TVQCustomize window;
        window.show();
        result = QApplication::exec();
    }
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    // Port workers end on their own shortly after the port closes.
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    return result;
}
