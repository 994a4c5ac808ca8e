// The window tests that need a real X server (the xcb platform): the cursor the
// server shows and a window manager's close request. CTest starts them in a
// virtual X server of their own (see CMakeLists.txt).
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "app/qt_dispatcher.h"
#include "platform/application.h"
#include "platform/worker_thread.h"

// On the xcb platform Qt talks to the session bus; libdbus keeps a buffer for the
// life of the process, which LeakSanitizer would report at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Cursors of the theme as still pictures: the server then reports each by the
    // name it was loaded under (a frame of an animated cursor has none).
    ::setenv("XCURSOR_ANIM", "0", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);
    const int result = RUN_ALL_TESTS();
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    platform::WaitWorkersEnded(std::chrono::seconds(5));
    return result;
}
