// The queue under the windows' dispatchers: calls from many threads run on the
// user-interface thread in each sender's order, one wake-up at a time, and
// nothing waits forever once the queue is closed.
#include "platform/posted_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A toolkit's wake-up as a flag the user-interface thread waits on; a second
// wake-up while one is still on its way is a fault.
class Waker {
public:
    struct State {
        bool onItsWay = false;
        int count = 0;   // wake-ups so far
        int doubled = 0; // wake-ups while one was on its way
    };

    void wake()
    {
        std::lock_guard lock(mutex_);
        if (state_.onItsWay)
            ++state_.doubled;
        state_.onItsWay = true;
        ++state_.count;
        woken_.notify_all();
    }
    // The user-interface thread takes the wake-up, as an event loop does.
    bool take()
    {
        std::unique_lock lock(mutex_);
        if (!woken_.wait_for(lock, std::chrono::seconds(10), [this] { return state_.onItsWay; }))
            return false;
        state_.onItsWay = false;
        return true;
    }
    State state()
    {
        std::lock_guard lock(mutex_);
        return state_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    State state_;
};

TEST(PostedCalls, CallsFromManyThreadsRunOnTheUiThreadInEachSendersOrder)
{
    constexpr int Senders = 4, Calls = 500;
    platform::PostedCalls calls;
    Waker waker;
    const auto ui = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(Senders); // written on the UI thread only
    std::atomic<int> offThread{0};
    auto wake = [&] { waker.wake(); };
    std::vector<std::thread> senders;
    for (int s = 0; s < Senders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < Calls; ++i) {
                auto call = std::make_shared<platform::UiCall>([&, s, i] {
                    if (std::this_thread::get_id() != ui)
                        ++offThread;
                    seen[s].push_back(i);
                });
                calls.post(std::move(call), wake);
            }
        });
    size_t ran = 0;
    while (ran < size_t(Senders) * Calls) {
        if (!waker.take()) {
            ADD_FAILURE() << "calls queued without a wake-up";
            break;
        }
        calls.runQueued();
        ran = 0;
        for (const auto& v : seen)
            ran += v.size();
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(waker.state().doubled, 0) << "a second wake-up while one was on its way";
    EXPECT_FALSE(waker.state().onItsWay) << "a wake-up for an empty queue";
    for (int s = 0; s < Senders; ++s) {
        ASSERT_EQ(seen[s].size(), size_t(Calls));
        for (int i = 0; i < Calls; ++i)
            ASSERT_EQ(seen[s][i], i) << "sender " << s;
    }
}

TEST(PostedCalls, OneDrainRunsWhatIsPostedMeanwhileAndSurvivesAFailingCall)
{
    platform::PostedCalls calls;
    Waker waker;
    auto wake = [&] { waker.wake(); };
    std::vector<int> order;
    auto first = std::make_shared<platform::UiCall>([&] {
        order.push_back(1);
        calls.post(std::make_shared<platform::UiCall>([&] { order.push_back(3); }), wake);
        throw std::runtime_error("a handler's failure");
    });
    calls.post(first, wake);
    calls.post(std::make_shared<platform::UiCall>([&] { order.push_back(2); }), wake);
    EXPECT_EQ(waker.state().count, 1);
    ASSERT_TRUE(waker.take());
    calls.runQueued();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(waker.state().count, 1) << "the call posted while the queue ran needed no wake-up";
    // Emptied, the queue wakes again for the next call.
    calls.post(std::make_shared<platform::UiCall>([&] { order.push_back(4); }), wake);
    EXPECT_EQ(waker.state().count, 2);
    ASSERT_TRUE(waker.take());
    calls.runQueued();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(PostedCalls, ClosingReleasesWaitingSendersAndRefusesLaterCalls)
{
    std::atomic<int> wakes{0};
    auto wake = [&] { ++wakes; };
    std::atomic<int> ran{0};
    auto call = [&] { return std::make_shared<platform::UiCall>([&] { ++ran; }); };
    {
        platform::PostedCalls calls;
        auto queued = call();
        std::promise<void> posted;
        auto sender = std::async(std::launch::async, [&] {
            calls.post(queued, wake);
            posted.set_value();
            return queued->wait();
        });
        posted.get_future().wait();
        calls.close();
        EXPECT_FALSE(sender.get()) << "the sender learns that its call was dropped";

        // After the close: cancelled at once, from any thread, and no wake-up.
        auto late = call();
        std::thread([&] { calls.post(late, wake); }).join();
        EXPECT_FALSE(late->wait());
        EXPECT_EQ(wakes, 1);
        calls.runQueued();
        calls.close(); // again: nothing more to do

        // A queue that goes away unclosed drops what it held.
        auto other = std::make_unique<platform::PostedCalls>();
        auto held = call();
        other->post(held, wake);
        auto waiting = std::async(std::launch::async, [&] { return held->wait(); });
        other.reset();
        EXPECT_FALSE(waiting.get());
    }
    EXPECT_EQ(ran, 0);
}

} // namespace
