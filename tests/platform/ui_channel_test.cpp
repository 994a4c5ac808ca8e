// Synchronous notifications from workers to the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/std_dispatcher.h"
#include "platform/ui_channel.h"

using namespace std::chrono_literals;

namespace {

// The handler captures this, so a Recorder has to outlive the channel that calls it. The vector
// has no lock: the dispatcher runs the handler on the thread that pumps it, here the test's own.
struct Recorder {
    std::vector<uint32_t> messages;
    platform::UiChannel::Handler handler()
    {
        return [this](uint32_t message, intptr_t) { messages.push_back(message); };
    }
};

TEST(UiChannel, SendWaitsForTheHandlerAndKeepsOrderWithPosts)
{
    auto ui = std::make_shared<platform::StdDispatcher>();
    Recorder rec;
    auto channel = platform::UiChannel::create(ui, rec.handler());
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        channel->post(1, 0);
        sent = channel->send(2, 0);
    });
    // Pump before joining: the worker sits inside send until the handler for 2 has run on this
    // thread, so a join placed first would leave both threads waiting.
    ASSERT_TRUE(ui->processUntil([&] { return rec.messages.size() == 2; }, 5s));
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rec.messages, (std::vector<uint32_t>{1, 2}));
}

TEST(UiChannel, CloseReleasesAWaitingSenderAndNoHandlerRunsAfterwards)
{
    auto ui = std::make_shared<platform::StdDispatcher>();
    Recorder rec;
    auto channel = platform::UiChannel::create(ui, rec.handler());
    std::atomic<int> result{-1};
    std::thread worker([&] { result = channel->send(7, 0) ? 1 : 0; });
    // Wait until the send is queued. If close came first, the call would be refused at the door,
    // which is the case checked further down with message 8.
    ASSERT_TRUE(ui->waitQueued(5s));
    channel->close();
    worker.join();
    EXPECT_EQ(result, 0) << "the sender learns that its call was dropped";
    ui->processPending();
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_FALSE(channel->send(8, 0)) << "a closed channel refuses new calls";
    ui->processPending();
    EXPECT_TRUE(rec.messages.empty());
}

TEST(UiChannel, ADispatcherGoingAwayReleasesWhatItHeld)
{
    auto ui = std::make_shared<platform::StdDispatcher>();
    auto call = std::make_shared<platform::UiCall>([] { ADD_FAILURE() << "ran after its dispatcher was gone"; });
    ui->enqueue(call);
    std::atomic<int> result{-1};
    // Whether wait begins before or after the reset, it has to return false. The test holds its
    // own reference to the call, so the call outlives the dispatcher.
    std::thread sender([&] { result = call->wait() ? 1 : 0; });
    ui.reset();
    sender.join();
    EXPECT_EQ(result, 0);
}

TEST(UiChannel, AFailingHandlerStillReleasesItsSender)
{
    auto ui = std::make_shared<platform::StdDispatcher>();
    auto channel = platform::UiChannel::create(ui, [](uint32_t, intptr_t) { throw std::runtime_error("boom"); });
    std::atomic<int> result{-1};
    std::thread worker([&] { result = channel->send(1, 0) ? 1 : 0; });
    ASSERT_TRUE(ui->waitQueued(5s));
    // The exception leaves through the pump, yet send still returns true: its result says that the
    // handler ran, not that it succeeded.
    EXPECT_THROW(ui->processPending(), std::runtime_error);
    worker.join();
    EXPECT_EQ(result, 1);
}

} // namespace
