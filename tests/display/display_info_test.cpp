// The information request and how its answer is read, and the receive buffer
// the answers land in.
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "controller_fixture.h"
#include "platform/pause_clock.h"
#include "sim/delayed_sender.h"

namespace {

// The user-interface queue, telling when something has been queued on it.
class WatchedDispatcher : public platform::StdDispatcher {
public:
    void enqueue(std::shared_ptr<platform::UiCall> call) override
    {
        platform::StdDispatcher::enqueue(std::move(call));
        {
            std::lock_guard lock(mutex_);
            ++queued_;
        }
        changed_.notify_all();
    }
    bool waitQueued(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return queued_ >= n; });
    }
    int queued()
    {
        std::lock_guard lock(mutex_);
        return queued_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int queued_ = 0;
};

// A count that one thread raises and another waits for.
class Counter {
public:
    void raise()
    {
        {
            std::lock_guard lock(mutex_);
            ++n_;
        }
        changed_.notify_all();
    }
    bool waitFor(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return n_ >= n; });
    }
    int value()
    {
        std::lock_guard lock(mutex_);
        return n_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int n_ = 0;
};

// The pause observer is a plain function; it runs what the test gives it, on the
// test's own thread only (the workers pause too, on half-duplex lines).
std::function<void()> g_inPause;
std::thread::id g_pausingThread;

void OnPause(int)
{
    if (std::this_thread::get_id() == g_pausingThread && g_inPause)
        g_inPause();
}

// While it lives, each pause the test's thread takes first runs what (the
// protocol's own pause follows).
class InPause {
public:
    explicit InPause(std::function<void()> what)
    {
        g_pausingThread = std::this_thread::get_id();
        g_inPause = std::move(what);
        platform::SetSleepObserver(&OnPause);
    }
    ~InPause()
    {
        platform::SetSleepObserver(nullptr);
        g_inPause = nullptr;
    }
    InPause(const InPause&) = delete;
    InPause& operator=(const InPause&) = delete;
};

struct InfoCase {
    const char* name;
    int code;
    Bytes answer; // empty: the display says nothing
    std::string result;
    bool noReply;
};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class DisplayInfoTest : public ControllerTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(DisplayInfoTest, ReadsTheAnswer)
{
    const InfoCase& c = GetParam();
    auto watched = std::make_shared<WatchedDispatcher>();
    platform::Application::setDispatcher(watched);
    open();
    line->setDataHandler([this, answer = c.answer](const uint8_t*, size_t) {
        if (!answer.empty())
            line->write(answer.data(), answer.size());
    });
    // The pump after the request's pause finds the answer's notification waiting,
    // however long the workers take on a loaded machine.
    const int before = watched->queued();
    InPause hold([&] {
        if (!c.answer.empty()) {
            EXPECT_TRUE(watched->waitQueued(before + 1));
        }
    });
    EXPECT_EQ(vqr.DisplayInfo(c.code), c.result);
    EXPECT_EQ(vqr.NoReply, c.noReply);
    EXPECT_EQ(packetsOnceReceived(7), (Packets{{0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, static_cast<uint8_t>(c.code)}}));
}

const Bytes Header{0x57, 0x20};
const Bytes Sep{0x1F};
const Bytes End{0x00};

INSTANTIATE_TEST_SUITE_P(
    Answers, DisplayInfoTest,
    ::testing::Values(
        InfoCase{"identity", 0x32, {0x57, 0x20, 0x1F, 0x40, 0x00}, "40", false},
        InfoCase{"version", 0x31, {0x57, 0x20, 0x1F, 0x11, 0x00}, "11", false},
        InfoCase{"identity, several bytes: the last one counts", 0x32, {0x57, 0x20, 0x1F, 0x40, 0x41, 0x00}, "41",
                 false},
        InfoCase{"identity, nothing after the separator", 0x32, {0x57, 0x20, 0x1F, 0x00}, "1F", false},
        InfoCase{"text after a separator at entry 3", 0x43, concat({Header, Sep, bytesOf("ABC"), End}), "ABC", false},
        InfoCase{"text after a separator at entry 4", 0x43, concat({Header, {0x43}, Sep, bytesOf("VQ-R730"), End}),
                 "VQ-R730", false},
        InfoCase{"text after a separator at entry 5", 0x43, concat({Header, {0x43, 0x44}, Sep, bytesOf("XY"), End}),
                 "XY", false},
        InfoCase{"no separator: the whole answer", 0x43, concat({Header, bytesOf("ABCXY"), End}), "W ABCXY", false},
        InfoCase{"no reply, identity", 0x32, {}, "00", true},
        InfoCase{"no reply, text", 0x43, {}, "", true},
        InfoCase{"foreign header, text", 0x43, concat({bytesOf("AB"), Sep, bytesOf("text"), End}), "AB\x1Ftext",
                 true},
        InfoCase{"foreign header, identity: read from entry 1", 0x32, {0x57, 0x21, 0x1F, 0x40, 0x00}, "40", true},
        InfoCase{"cut after entry 80", 0x43, concat({Header, {0x43}, Sep, Bytes(100, 'x'), End}),
                 std::string(76, 'x'), false},
        InfoCase{"cut after entry 80, identity", 0x32, concat({Header, Sep, Bytes(76, 'x'), {'y'}, Bytes(9, 'z'), End}),
                 "79", false},
        InfoCase{"a code above 0xFF is sent as its low byte", 0x143, concat({Header, Sep, bytesOf("lo"), End}), "lo",
                 false}),
    [](const ::testing::TestParamInfo<InfoCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A byte that could not be read is a -1 entry: its low byte in text, eight F digits
// as a value. The handler claims one byte more than is waiting.
TEST_F(ControllerTest, UnreadableByteIsMinusOne)
{
    auto watched = std::make_shared<WatchedDispatcher>();
    platform::Application::setDispatcher(watched);
    open();
    vqr.Comm->OnReceive = [this](TCustomCommX* sender, int n) { vqr.CommReceive(sender, n + 1); };
    line->setDataHandler([this](const uint8_t*, size_t) {
        const Bytes answer{0x57, 0x20, 0x1F};
        line->write(answer.data(), answer.size());
    });
    const int before = watched->queued();
    InPause hold([&] { EXPECT_TRUE(watched->waitQueued(before + 1)); });
    EXPECT_EQ(vqr.DisplayInfo(0x32), "FFFFFFFF");
    EXPECT_EQ(ReceiveBuffer[4], -1);
    EXPECT_EQ(ReceiveCount, 4);
}

// Each notification writes from entry 1 again; one of more than 2048 bytes keeps
// what fits and drops the rest from the port, so the next answer starts clean.
TEST_F(ControllerTest, ReceiveBufferTakesEachNotificationFromEntryOne)
{
    open();
    auto deliver = [this](const Bytes& bytes) {
        ReceiveCount = -1;
        line->write(bytes.data(), bytes.size());
        ASSERT_TRUE(ui->processUntil([] { return ReceiveCount >= 0; }, std::chrono::seconds(10)));
    };
    ReceiveBuffer[0] = 0;
    Bytes ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back(static_cast<uint8_t>(i));
    deliver(ten);
    deliver({0xA1, 0xA2, 0xA3});
    EXPECT_EQ(ReceiveCount, 3);
    const std::vector<int32_t> entries(ReceiveBuffer, ReceiveBuffer + 11);
    EXPECT_EQ(entries, (std::vector<int32_t>{0, 0xA1, 0xA2, 0xA3, 4, 5, 6, 7, 8, 9, 10}));

    Bytes flood(3000);
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<uint8_t>(i % 251 + 1);
    deliver(flood);
    EXPECT_EQ(ReceiveCount, 2048);
    EXPECT_EQ(ReceiveBuffer[2048], flood[2047]);
    EXPECT_EQ(ReceiveBuffer[0], 0);
    EXPECT_EQ(vqr.Comm->InQueueCount(), 0);
    deliver({0x42});
    EXPECT_EQ(ReceiveCount, 1);
    EXPECT_EQ(ReceiveBuffer[1], 0x42);
    EXPECT_EQ(ReceiveBuffer[2], flood[1]);
}

// The request clears the buffer as far as an answer is read, so an answer that
// comes without its closing 0 ends at its own last byte, not in what a longer
// earlier notification left behind.
TEST_F(ControllerTest, AnswerWithoutItsEndStopsWhereItStops)
{
    open();
    const Bytes earlier(150, 'Z');
    ReceiveCount = -1;
    line->write(earlier.data(), earlier.size());
    ASSERT_TRUE(ui->processUntil([] { return ReceiveCount >= 0; }, std::chrono::seconds(10)));
    line->setDataHandler([this](const uint8_t*, size_t) {
        Bytes answer{0x57, 0x20, 0x1F};
        answer.insert(answer.end(), 60, 'A');
        line->write(answer.data(), answer.size());
    });
    EXPECT_EQ(vqr.DisplayInfo(0x43), std::string(60, 'A'));
}

// An answer that came after its request had given up waits in the queue; the next
// request takes it up before it clears the buffer, so it is not read as its answer.
TEST_F(ControllerTest, LateAnswerIsNotReadAsTheNextOne)
{
    auto watched = std::make_shared<WatchedDispatcher>();
    platform::Application::setDispatcher(watched);
    open();
    const Bytes late{0x57, 0x20, 0x1F, 0x40, 0x00};
    line->write(late.data(), late.size());
    ASSERT_TRUE(watched->waitQueued(1)); // its notification is waiting
    EXPECT_EQ(vqr.DisplayInfo(0x32), "00");
    EXPECT_TRUE(vqr.NoReply);
}

// ---- an answer in two pieces ----

// When the second piece of an answer reaches the port: while the first one's
// notification waits for the user-interface thread, which is in the request's
// 100 ms sleep; or only once the request's pump is over (the request has returned).
enum class Second { DuringTheSleep, AfterThePump };

struct PiecesCase {
    const char* name;
    int code;
    Bytes first, second;
    Second when;
    std::string result;
    bool noReply;
    int notifications;            // OnReceive calls in all
    int lastCount;                // ReceiveCount after the last one
    std::vector<int32_t> entries; // entries 1.. after the last one
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class AnswerInPiecesTest : public ControllerTest, public ::testing::WithParamInterface<PiecesCase> {
protected:
    void TearDown() override
    {
        line->setDataHandler(nullptr);
        second.stop();
        ControllerTest::TearDown();
    }

    std::shared_ptr<WatchedDispatcher> watched = std::make_shared<WatchedDispatcher>();
    Counter written;  // pieces on the line
    Counter received; // notifications handled
    Counter returned; // the request is over
    std::atomic<int> queuedBefore{0};
    // The second piece, from a thread of its own at the point the case names. The
    // line's data handler starts it when the request has reached the line.
    sim::DelayedSender second{[this](const std::vector<uint8_t>& bytes) {
        const bool ready = GetParam().when == Second::DuringTheSleep ? watched->waitQueued(queuedBefore + 1)
                                                                      : returned.waitFor(1);
        EXPECT_TRUE(ready) << "the first piece was not taken up";
        line->write(bytes.data(), bytes.size());
        written.raise();
        return true;
    }};
};

TEST_P(AnswerInPiecesTest, ReadsWhatArrivedBeforeThePump)
{
    const PiecesCase& c = GetParam();
    platform::Application::setDispatcher(watched);
    open();
    vqr.Comm->OnReceive = [this](TCustomCommX* sender, int n) {
        vqr.CommReceive(sender, n);
        received.raise();
    };
    line->setDataHandler([this](const uint8_t*, size_t) {
        const PiecesCase& c = GetParam();
        line->write(c.first.data(), c.first.size());
        written.raise();
        second.schedule(std::chrono::milliseconds(0), c.second);
    });
    // The pump after the pause must find the first piece's notification waiting,
    // and, during the sleep, the second piece in the port as well.
    queuedBefore = watched->queued();
    {
        InPause hold([this, &c] {
            EXPECT_TRUE(watched->waitQueued(queuedBefore + 1));
            if (c.when == Second::DuringTheSleep) {
                EXPECT_TRUE(written.waitFor(2));
            }
        });
        EXPECT_EQ(vqr.DisplayInfo(c.code), c.result);
        EXPECT_EQ(vqr.NoReply, c.noReply);
    }
    returned.raise();

    ASSERT_TRUE(written.waitFor(2));
    // Whatever is still on its way is taken up; an empty notification calls no one.
    ASSERT_TRUE(watched->processUntil([&] { return received.value() >= c.notifications; },
                                      std::chrono::seconds(10)));
    watched->processPending();
    EXPECT_EQ(received.value(), c.notifications);
    EXPECT_EQ(ReceiveCount, c.lastCount);
    const std::vector<int32_t> entries(ReceiveBuffer + 1, ReceiveBuffer + 1 + c.entries.size());
    EXPECT_EQ(entries, c.entries);
}

std::vector<int32_t> entriesOf(const Bytes& bytes, std::initializer_list<int32_t> more = {})
{
    std::vector<int32_t> out(bytes.begin(), bytes.end());
    out.insert(out.end(), more);
    return out;
}

const Bytes ModelFirst = concat({Header, {0x43}, Sep, bytesOf("VQ-")});
const Bytes ModelRest = concat({bytesOf("R730"), End});

INSTANTIATE_TEST_SUITE_P(
    Pieces, AnswerInPiecesTest,
    ::testing::Values(
        // Both pieces are in the port when the pump comes: one notification, whole.
        PiecesCase{"model name, both pieces during the sleep", 0x43, ModelFirst, ModelRest, Second::DuringTheSleep,
                   "VQ-R730", false, 1, 12, entriesOf(concat({ModelFirst, ModelRest}), {0})},
        PiecesCase{"identity, only its first byte before the rest, during the sleep", 0x32, {0x57},
                   {0x20, 0x1F, 0x40, 0x00}, Second::DuringTheSleep, "40", false, 1, 5,
                   {0x57, 0x20, 0x1F, 0x40, 0x00, 0}},
        // The rest comes only once the request has given up on it: the request
        // reads the first piece alone, and the rest is written from entry 1 over it.
        PiecesCase{"model name, the rest after the pump", 0x43, ModelFirst, ModelRest, Second::AfterThePump, "VQ-",
                   false, 2, 5, entriesOf(ModelRest, {'Q', '-', 0})},
        PiecesCase{"identity, only the header before the pump", 0x32, Header, {0x1F, 0x40, 0x00},
                   Second::AfterThePump, "20", false, 2, 3, {0x1F, 0x40, 0x00, 0}}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- an answer on a busy machine ----

bool IsInfoRequest(const uint8_t* data, size_t size)
{
    return size == 7 && data[0] == 0x1F && data[1] == 0x28 && data[2] == 0x42;
}

// The pause clock of a busy machine: every pause lasts its length, and the one
// that follows the information request lasts, on top, until the display has sent
// what it sends before that pause ends, however late the display's own thread
// runs. A busy machine may make a pause longer, never shorter.
class BusyPauseClock : public platform::PauseClock {
public:
    explicit BusyPauseClock(std::function<void()> untilAfterRequest)
        : owner_(std::this_thread::get_id()), untilAfterRequest_(std::move(untilAfterRequest))
    {
    }
    // The request has reached the line (the port's transmit thread).
    void requestSeen() { requestSeen_ = true; }
    Clock::time_point now() override { return Clock::now(); }
    void pause(std::chrono::milliseconds length) override
    {
        std::this_thread::sleep_for(length);
        if (std::this_thread::get_id() == owner_ && requestSeen_.exchange(false))
            untilAfterRequest_();
    }

private:
    const std::thread::id owner_;
    const std::function<void()> untilAfterRequest_;
    std::atomic<bool> requestSeen_{false};
};

// The identity answer, its pieces sent by a stand-in display on a thread of its
// own, each when it is due.
class BusyMachineTest : public ControllerTest {
protected:
    void TearDown() override
    {
        line->setDataHandler(nullptr);
        display.stop();
        line->holdReceiveEvents(false);
        platform::SetPauseClock(nullptr);
        ControllerTest::TearDown();
    }

    // Answers the information request with these pieces, each due so long after
    // the request reached the line (piece by piece, a character time apart when
    // one is given); a piece due at once is in the port before the request's
    // write is over.
    void answer(std::vector<std::pair<std::chrono::milliseconds, Bytes>> pieces)
    {
        line->setDataHandler([this, pieces](const uint8_t* data, size_t size) {
            if (!IsInfoRequest(data, size))
                return;
            if (clock)
                clock->requestSeen();
            for (const auto& [due, bytes] : pieces) {
                if (due.count() > 0) {
                    display.schedule(due, bytes);
                    continue;
                }
                line->write(bytes.data(), bytes.size());
                sent.raise();
            }
        });
    }

    std::vector<int32_t> entries(size_t n) const { return {ReceiveBuffer + 1, ReceiveBuffer + 1 + n}; }

    Counter sent; // pieces (or bytes, when paced) the display has sent
    std::chrono::nanoseconds characterTime{0};
    sim::DelayedSender display{[this](const std::vector<uint8_t>& bytes) {
                                   line->write(bytes.data(), bytes.size());
                                   sent.raise();
                                   return true;
                               },
                               [this] { return characterTime; }};
    std::unique_ptr<BusyPauseClock> clock;
};

// The first byte of the answer reaches the port 5 ms before the request's 100 ms
// pause ends, the rest 50 ms after it: the answer has begun, so it is read to
// its end, each piece after the one before.
TEST_F(BusyMachineTest, AnAnswerBegunInThePauseIsReadToItsEnd)
{
    clock = std::make_unique<BusyPauseClock>([this] { EXPECT_TRUE(sent.waitFor(1)); });
    platform::SetPauseClock(clock.get());
    open();
    answer({{std::chrono::milliseconds(95), {0x57}},
            {std::chrono::milliseconds(150), {0x20, 0x1F, 0x40, 0x00}}});
    vqr.GetConnectionLine();
    EXPECT_TRUE(vqr.Identified);
    EXPECT_FALSE(vqr.NoReply);
    EXPECT_EQ(entries(6), (std::vector<int32_t>{0x57, 0x20, 0x1F, 0x40, 0x00, 0}));
}

// The whole answer is in the port when the pause ends, but the receive worker has
// not run since, so nothing has announced it: the request asks the port itself.
TEST_F(BusyMachineTest, AnAnswerTheReceiveWorkerHasNotAnnouncedIsRead)
{
    clock = std::make_unique<BusyPauseClock>([this] { EXPECT_TRUE(sent.waitFor(1)); });
    platform::SetPauseClock(clock.get());
    open();
    line->holdReceiveEvents(true);
    answer({{std::chrono::milliseconds(0), {0x57, 0x20, 0x1F, 0x40, 0x00}}});
    vqr.GetConnectionLine();
    EXPECT_TRUE(vqr.Identified);
    EXPECT_FALSE(vqr.NoReply);
    EXPECT_EQ(vqr.Comm->InQueueCount(), 0);
    // Once the worker runs, its late notification finds nothing more to read.
    line->holdReceiveEvents(false);
    ui->processPending();
    EXPECT_EQ(entries(5), (std::vector<int32_t>{0x57, 0x20, 0x1F, 0x40, 0x00}));
}

// Nothing has come when the pause ends: the request fails then, without waiting
// for the rest of an answer. At 300 bit/s an answer that has begun would be
// waited for almost three seconds; this one comes after one.
TEST_F(BusyMachineTest, ASilentDisplayFailsWhenThePauseEnds)
{
    vqr.SetBitRate(300);
    open();
    answer({{std::chrono::milliseconds(1000), {0x57, 0x20, 0x1F, 0x40, 0x00}}});
    EXPECT_EQ(vqr.DisplayInfo(0x32), "00");
    EXPECT_TRUE(vqr.NoReply);
    EXPECT_EQ(sent.value(), 0);
}

// An answer that never ends is cut once the longest answer's time on the line and
// the margin have passed since the pause: its header and the information so far
// are read in order, long before the display would have filled the 80 entries.
TEST_F(BusyMachineTest, AnAnswerThatNeverEndsIsCutAtTheBound)
{
    characterTime = std::chrono::milliseconds(50);
    open();
    answer({{std::chrono::milliseconds(0), concat({Header, Sep})}, {std::chrono::milliseconds(1), Bytes(200, 'x')}});
    const std::string text = vqr.DisplayInfo(0x43);
    EXPECT_FALSE(vqr.NoReply);
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 77u) << "read until the last entry";
    EXPECT_EQ(text, std::string(text.size(), 'x'));
    EXPECT_EQ(entries(3), (std::vector<int32_t>{0x57, 0x20, 0x1F}));
    EXPECT_FALSE(display.waitIdle(std::chrono::milliseconds(0))) << "the display had sent all";
}

} // namespace
