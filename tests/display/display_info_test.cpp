// The information request and how its answer is read, and the receive buffer
// the answers land in.
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string>

#include "controller_fixture.h"

namespace {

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
    open();
    line->setDataHandler([this, answer = c.answer](const uint8_t*, size_t) {
        if (!answer.empty())
            line->write(answer.data(), answer.size());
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
    open();
    vqr.Comm->OnReceive = [this](TCustomCommX* sender, int n) { vqr.CommReceive(sender, n + 1); };
    line->setDataHandler([this](const uint8_t*, size_t) {
        const Bytes answer{0x57, 0x20, 0x1F};
        line->write(answer.data(), answer.size());
    });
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

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int queued_ = 0;
};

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

} // namespace
