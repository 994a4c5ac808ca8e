// The controller's receive path and the information request. Bytes arrive in
// pieces cut anywhere, each piece one receive notification: first stale pieces
// before the request, then the answer while the request waits for it. A stale
// notification lands from entry 1 of the receive buffer, those of the answer
// each after the one before; entry 0 stays 0, and the request reads its result
// from the buffer without running past it. The request's wait for the rest of
// an answer that has not ended finds its time over at once (a pause clock that
// runs an hour a look), so no execution waits for it.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/vqr.h"
#include "fuzz/no_pauses.h"
#include "platform/application.h"
#include "platform/pause_clock.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "receive path: %s\n", what);
        std::abort();
    }
}

struct Harness {
    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    std::shared_ptr<serial::VirtualLine> line = serial::VirtualLine::create();
    TVQR vqr;
    std::atomic<long> consumed{0}; // bytes the notifications reported
    long written = 0;              // bytes the line took
    std::vector<uint8_t> stream;   // those bytes in order
    std::vector<int> notified;     // the size of each notification
    std::vector<std::vector<uint8_t>> answer; // delivered during the request's pause

    Harness()
    {
        platform::Application::setDispatcher(ui);
        serial::PortTable::setVirtualLine(1, line);
        line->setRts(true); // the port's CTS: RTS/CTS flow control lets the request go
        vqr.SetPortNo(1);
        vqr.SetBitRate(9600);
        vqr.SetCharSize(8);
        Check(vqr.Open(), "the controller does not open");
        vqr.Comm->OnReceive = [this](TCustomCommX* sender, int n) {
            notified.push_back(n);
            vqr.CommReceive(sender, n);
            consumed += n;
        };
    }

    // One piece on the line, taken up by its notifications before the next.
    void deliver(const std::vector<uint8_t>& piece)
    {
        const size_t took = line->write(piece.data(), piece.size());
        stream.insert(stream.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(took));
        written += static_cast<long>(took);
        Check(ui->processUntil([this] { return consumed.load() >= written; }, std::chrono::seconds(10)),
              "received bytes were never notified");
        Check(consumed.load() == written, "more bytes notified than received");
    }
};

// Each look at it is an hour after the one before.
class RunningClock : public platform::PauseClock {
public:
    Clock::time_point now() override { return Clock::now() + std::chrono::hours(++looks_); }
    void pause(std::chrono::milliseconds) override {}

private:
    std::atomic<long> looks_{0};
};

Harness* g_harness = nullptr;

void AnswerDuringPause(int)
{
    for (const auto& piece : g_harness->answer)
        g_harness->deliver(piece);
    g_harness->answer.clear();
}

std::vector<uint8_t> Piece(FuzzedDataProvider& in)
{
    return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 4096));
}

bool IsHex(const std::string& s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One controller for the whole run, open on its line (never freed: the
    // workers stay up until the process ends).
    static Harness* harness = new Harness;
    static RunningClock* clock = new RunningClock;
    g_harness = harness;
    Harness& h = *harness;
    FuzzedDataProvider in(data, size);

    static const int codes[] = {0x31, 0x32, 0x43};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const int code = pick < 192 ? codes[pick % 3] : pick;
    const int stale = in.ConsumeIntegralInRange<int>(0, 3);
    const int pieces = in.ConsumeIntegralInRange<int>(0, 8);

    h.stream.clear();
    h.notified.clear();
    h.consumed = 0;
    h.written = 0;
    for (int i = 0; i < stale && in.remaining_bytes() > 0; ++i)
        h.deliver(Piece(in));
    const size_t staleNotifications = h.notified.size();
    for (int i = 0; i < pieces && in.remaining_bytes() > 0; ++i)
        h.answer.push_back(Piece(in));

    // What the buffer holds afterwards: the request clears entries 1 to 101, then
    // each notification of the answer writes after the one before, as far as the
    // 2048 entries go.
    std::vector<int32_t> expected(ReceiveBuffer, ReceiveBuffer + 2049);
    size_t at = 0;
    for (size_t i = 0; i < staleNotifications; ++i)
        at += static_cast<size_t>(h.notified[i]);
    fuzz::SetPauseHook(&AnswerDuringPause);
    platform::SetPauseClock(clock);
    const std::string result = h.vqr.DisplayInfo(code);
    platform::SetPauseClock(nullptr);
    fuzz::SetPauseHook(nullptr);
    Check(h.answer.empty(), "the request took no pause to wait for its answer");

    // Replays what the notifications carried to tell what the buffer must hold.
    // The stale ones were already in it when the request began.
    std::fill(expected.begin() + 1, expected.begin() + 102, 0);
    size_t entry = 1;
    for (size_t i = staleNotifications; i < h.notified.size(); ++i) {
        const size_t n = static_cast<size_t>(h.notified[i]);
        for (size_t k = 0; k < n && entry <= 2048; ++k)
            expected[entry++] = h.stream[at + k];
        at += n;
    }
    Check(at == h.stream.size(), "notifications and bytes differ");
    Check(std::equal(expected.begin(), expected.end(), ReceiveBuffer), "the receive buffer holds other bytes");
    Check(ReceiveBuffer[0] == 0, "entry 0 was written");
    Check(ReceiveCount >= 0 && ReceiveCount <= 2048, "receive count out of range");
    Check(h.vqr.NoReply == !(ReceiveBuffer[1] == 0x57 && ReceiveBuffer[2] == 0x20), "NoReply does not match the header");
    if (code == 0x31 || code == 0x32)
        Check(IsHex(result) && (result.size() == 2 || result == "FFFFFFFF"), "not one byte in hexadecimal");
    else
        Check(result.size() <= 80 && result.find('\0') == std::string::npos, "text runs past its end");
    Check(h.vqr.Comm->InQueueCount() == 0, "bytes left in the input queue");
    return 0;
}
