// The display's UART: answers one byte at a time, a character time apart, after
// any delay they were given, one answer after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sim/delayed_sender.h"

namespace {

using namespace std::chrono_literals;
using Clock = sim::DelayedSender::Clock;

struct FrameCase {
    uint32_t baudRate;
    uint8_t byteSize, parity, stopBits;
    std::chrono::nanoseconds expected;
};

TEST(CharacterTime, CountsStartDataParityAndStopBits)
{
    using namespace serial;
    const FrameCase cases[] = {
        {9600, 8, lineparity::None, linestop::One, 1'041'666ns}, // 10 bits
        {9600, 8, lineparity::Even, linestop::One, 1'145'833ns}, // 11 bits
        {9600, 7, lineparity::Odd, linestop::Two, 1'145'833ns},  // 11 bits
        {1200, 8, lineparity::None, linestop::Two, 9'166'666ns}, // 11 bits
        {110, 5, lineparity::None, linestop::OneAndHalf, 68'181'818ns}, // 7.5 bits
        {115200, 8, lineparity::None, linestop::One, 86'805ns},
        {0, 8, lineparity::None, linestop::One, 0ns}, // no bit rate: no pace
    };
    for (const auto& c : cases) {
        LineSettings s;
        s.baudRate = c.baudRate;
        s.byteSize = c.byteSize;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        EXPECT_EQ(sim::characterTime(s), c.expected)
            << c.baudRate << " bit/s, " << int(c.byteSize) << " data bits, parity " << int(c.parity) << ", stop "
            << int(c.stopBits);
    }
}

// What reached the line, piece by piece, and when.
class Line {
public:
    struct Piece {
        std::string bytes;
        Clock::time_point at;
    };

    bool take(const std::vector<uint8_t>& bytes)
    {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back({std::string(bytes.begin(), bytes.end()), Clock::now()});
        }
        changed_.notify_all();
        return refuseAt_.empty() || bytes.back() != static_cast<uint8_t>(refuseAt_[0]);
    }
    // The sink reports the line blocked once it has taken this byte.
    void refuseAfter(char byte) { refuseAt_ = std::string(1, byte); }

    std::vector<Piece> waitPieces(size_t n)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return pieces_.size() >= n; }))
            << "only " << pieces_.size() << " of " << n << " pieces arrived";
        return pieces_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Piece> pieces_;
    std::string refuseAt_;
};

std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string joined(const std::vector<Line::Piece>& pieces)
{
    std::string all;
    for (const auto& p : pieces)
        all += p.bytes;
    return all;
}

// Byte k (from 1) of what was scheduled at start leaves no earlier than
// start + delay + k character times; nothing earlier can be checked without a clock
// that the machine's load cannot stretch.
void expectPaced(const std::vector<Line::Piece>& pieces, Clock::time_point start, std::chrono::milliseconds delay,
                 std::chrono::nanoseconds each)
{
    for (size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_EQ(pieces[k].bytes.size(), 1u) << "piece " << k;
        EXPECT_GE(pieces[k].at - start, delay + each * static_cast<int>(k + 1)) << "byte " << k << " came early";
    }
}

TEST(DelayedSender, SendsAnswersByteByByteOneAfterTheOther)
{
    Line line;
    static constexpr auto each = 3ms;
    sim::DelayedSender sender([&](const auto& b) { return line.take(b); }, [] { return each; });
    const auto start = Clock::now();
    sender.schedule(0ms, bytes("W \x1F@"));
    sender.schedule(0ms, bytes("XY")); // due while the first is on its way: waits for it
    const auto pieces = line.waitPieces(6);
    EXPECT_EQ(joined(pieces), "W \x1F@XY");
    expectPaced(pieces, start, 0ms, each);
    EXPECT_TRUE(sender.waitIdle(10s));
}

TEST(DelayedSender, ALateAnswerWaitsOutItsDelayThenGoesOutPaced)
{
    Line line;
    static constexpr auto each = 2ms;
    sim::DelayedSender sender([&](const auto& b) { return line.take(b); }, [] { return each; });
    const auto start = Clock::now();
    sender.schedule(30ms, bytes("late"));
    const auto pieces = line.waitPieces(4);
    EXPECT_EQ(joined(pieces), "late");
    expectPaced(pieces, start, 30ms, each);
}

// The bit rate can change while the line is open; each answer takes the one in
// force as it starts. Without a character time the answer goes out whole.
TEST(DelayedSender, AsksTheCharacterTimeAsEachAnswerStarts)
{
    Line line;
    std::atomic<int64_t> eachNs{0};
    sim::DelayedSender sender([&](const auto& b) { return line.take(b); },
                              [&] { return std::chrono::nanoseconds(eachNs.load()); });
    sender.schedule(0ms, bytes("one"));
    ASSERT_EQ(line.waitPieces(1).front().bytes, "one");

    eachNs = std::chrono::nanoseconds(4ms).count();
    const auto start = Clock::now();
    sender.schedule(0ms, bytes("two"));
    auto pieces = line.waitPieces(4);
    pieces.erase(pieces.begin());
    EXPECT_EQ(joined(pieces), "two");
    expectPaced(pieces, start, 0ms, 4ms);

    sim::DelayedSender instant([&](const auto& b) { return line.take(b); });
    instant.schedule(0ms, bytes("three"));
    EXPECT_EQ(line.waitPieces(5).back().bytes, "three");
}

// A line that takes no more ends that answer, not the ones after it.
TEST(DelayedSender, ARefusedByteDropsTheRestOfItsAnswer)
{
    Line line;
    line.refuseAfter('b');
    sim::DelayedSender sender([&](const auto& b) { return line.take(b); }, [] { return 1ms; });
    sender.schedule(0ms, bytes("abc"));
    sender.schedule(0ms, bytes("d"));
    EXPECT_TRUE(sender.waitIdle(10s));
    EXPECT_EQ(joined(line.waitPieces(3)), "abd");
}

TEST(DelayedSender, StopDropsTheRestOfAnAnswerOnItsWay)
{
    Line line;
    sim::DelayedSender sender([&](const auto& b) { return line.take(b); }, [] { return 10ms; });
    sender.schedule(0ms, std::vector<uint8_t>(200, 'x')); // two seconds on the line
    line.waitPieces(1);
    sender.stop();
    EXPECT_LT(line.waitPieces(1).size(), 200u);
}

} // namespace
