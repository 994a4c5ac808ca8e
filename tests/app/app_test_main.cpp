// The window tests run on the offscreen platform with the tool's own dispatcher.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "app/qt_dispatcher.h"
#include "platform/application.h"
#include "platform/worker_thread.h"

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);
    const int result = RUN_ALL_TESTS();
    // Shutting down first releases any worker still waiting in a send to this thread. With the
    // order turned round, such a worker could not end and the wait below would use up its five
    // seconds.
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    platform::WaitWorkersEnded(std::chrono::seconds(5));
    return result;
}
