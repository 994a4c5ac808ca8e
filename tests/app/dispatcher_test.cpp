// The Qt dispatcher: a worker's synchronous notification runs on the GUI thread
// while the worker waits, pumping runs Qt's own events too, and nothing is left
// waiting or run on a freed object when a channel closes or the dispatcher goes.
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/qt_dispatcher.h"
#include "platform/ui_channel.h"

namespace {

using namespace std::chrono_literals;

// Runs the GUI thread's event loop until done() holds or the time-out passes.
bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

TEST(QtDispatcher, ASendRunsOnTheGuiThreadWhileTheWorkerWaits)
{
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    const auto gui = std::this_thread::get_id();
    std::atomic<bool> ranOnGui{false}, handlerDone{false};
    auto channel = platform::UiChannel::create(dispatcher, [&](uint32_t message, intptr_t param) {
        ranOnGui = std::this_thread::get_id() == gui && message == 7 && param == 42;
        handlerDone = true;
    });
    std::atomic<bool> sendReturned{false};
    bool sentAndRan = false;
    std::thread worker([&] {
        sentAndRan = channel->send(7, 42);
        // The handler has finished before send returns.
        EXPECT_TRUE(handlerDone.load());
        sendReturned = true;
    });
    EXPECT_TRUE(LoopUntil([&] { return sendReturned.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(sentAndRan);
    EXPECT_TRUE(ranOnGui.load());
    channel->close();
}

TEST(QtDispatcher, PumpingRunsQtEventsAndQueuedCallsInOrder)
{
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    std::vector<int> order;
    auto channel = platform::UiChannel::create(dispatcher, [&](uint32_t message, intptr_t) {
        order.push_back(static_cast<int>(message));
    });
    QTimer::singleShot(0, [&] { order.push_back(0); });
    std::thread([&] {
        channel->post(1, 0);
        channel->post(2, 0);
    }).join();
    dispatcher->processPending();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(std::count(order.begin(), order.end(), 0), 1);
    // The posted calls keep their order.
    EXPECT_LT(std::find(order.begin(), order.end(), 1), std::find(order.begin(), order.end(), 2));
    channel->close();
}

TEST(QtDispatcher, ClosingTheChannelOrShuttingDownReleasesWaitingWorkers)
{
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    int handled = 0;
    auto channel = platform::UiChannel::create(dispatcher, [&](uint32_t, intptr_t) { ++handled; });
    // The worker waits for the GUI thread, which closes the channel instead (a port
    // closing); whether its call was queued before the close or not, it is released.
    auto first = std::async(std::launch::async, [&] { return channel->send(1, 0); });
    channel->close();
    EXPECT_FALSE(first.get());

    auto other = platform::UiChannel::create(dispatcher, [&](uint32_t, intptr_t) { ++handled; });
    auto second = std::async(std::launch::async, [&] { return other->send(2, 0); });
    dispatcher->shutdown(); // the window is going away
    EXPECT_FALSE(second.get());
    // Later calls are dropped at once, and no handler ever ran.
    EXPECT_FALSE(other->send(3, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    other->close();
}

TEST(QtDispatcher, AFailingHandlerDoesNotStopTheQueue)
{
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    int handled = 0;
    auto channel = platform::UiChannel::create(dispatcher, [&](uint32_t message, intptr_t) {
        ++handled;
        if (message == 1)
            throw std::runtime_error("handler failure");
    });
    channel->post(1, 0);
    channel->post(2, 0);
    dispatcher->processPending();
    EXPECT_EQ(handled, 2);
    channel->close();
}

} // namespace
