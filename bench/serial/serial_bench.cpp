// Serial stacks side by side on one pseudo-terminal pair; the bench holds the
// master end and plays the far side. Per stack:
//   write latency    one byte from the stack's write to the far side's read
//   receive latency  one byte from the far side's write to the stack's receive callback or read
//   throughput       1 MiB through the stack's write until the far side has read it all
//                    (median of the runs)
//   idle CPU         process CPU time while the port is open and idle
// and, as the floor for any stack that hands work to another thread, the bare
// wake-up: one thread wakes another sleeping on a condition variable (half a round
// trip between two threads). A second floor is the first hop of any stack with a
// receive thread: the far write wakes a thread asleep in poll() on the port's end.
// Raw termios reads on the thread that wrote, so its receive figure does not hold it.
//
//   bench_serial [--rounds N] [--idle-seconds S]
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/serial/serial_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t ThroughputBytes = 1 << 20;
// Each stack opens the port this many times, for a share of the round trips and
// one 1 MiB run each time. A 1 MiB run takes a few milliseconds, and on a shared
// machine single runs swing by half; the median of many runs stays put.
constexpr int Blocks = 20;

// The far side: the master of a pseudo-terminal pair.
class FarSide {
public:
    FarSide()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = name;
    }
    ~FarSide() { ::close(master_); }

    const std::string& slavePath() const { return slave_; }

    void write(const uint8_t* data, size_t size) const
    {
        if (::write(master_, data, size) != static_cast<ssize_t>(size))
            throw std::runtime_error("far side: write failed");
    }

    // Reads exactly size bytes; with expected, checks them.
    void read(size_t size, const uint8_t* expected = nullptr) const
    {
        std::vector<uint8_t> buffer(64 * 1024);
        size_t got = 0;
        while (got < size) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                throw std::runtime_error("far side: nothing arrived");
            const ssize_t n = ::read(master_, buffer.data(), std::min(size - got, buffer.size()));
            if (n <= 0)
                throw std::runtime_error("far side: read failed");
            if (expected && std::memcmp(buffer.data(), expected + got, static_cast<size_t>(n)) != 0)
                throw std::runtime_error("far side: bytes changed on the way");
            got += static_cast<size_t>(n);
        }
    }

    // Drops whatever an earlier stack left behind.
    void drain() const
    {
        uint8_t buffer[4096];
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 20) == 1 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int master_ = -1;
    std::string slave_;
};

struct Latency {
    double median = 0, p99 = 0; // microseconds
};

Latency summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Round trips between two threads that each sleep on a condition variable until
// the other hands the turn over; a sample is half a round trip. The first tenth warms up.
void wakeUpLatency(int rounds, std::vector<double>& samples)
{
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0; // odd: the echo thread's turn
    bool stop = false;
    std::thread echo([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || turn % 2 == 1; });
            if (stop)
                return;
            ++turn;
            changed.notify_one();
        }
    });
    for (int i = -rounds / 10; i < rounds; ++i) {
        const auto start = Clock::now();
        {
            std::unique_lock lock(mutex);
            ++turn;
            changed.notify_one();
            changed.wait(lock, [&] { return turn % 2 == 0; });
        }
        if (i >= 0)
            samples.push_back(microsSince(start) / 2);
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_one();
    echo.join();
}

// One byte from the far write until a bare thread asleep in poll() on the port's
// end wakes with it; the writer waits on a condition variable for the next round.
// The first tenth warms up.
void pollWakeLatency(const FarSide& far, int rounds, std::vector<double>& samples)
{
    const int port = bench::openRaw(far.slavePath());
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(port);
        throw std::runtime_error("poll floor: no eventfd");
    }
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point woke{};
    bool arrived = false;
    std::thread reader([&] {
        uint8_t buffer[64];
        for (;;) {
            pollfd fds[] = {{port, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const auto at = Clock::now();
            if (::read(port, buffer, sizeof buffer) <= 0)
                continue;
            {
                std::lock_guard lock(mutex);
                woke = at;
                arrived = true;
            }
            changed.notify_one();
        }
    });
    for (int i = -rounds / 10; i < rounds; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        const auto start = Clock::now();
        far.write(&byte, 1);
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 5s, [&] { return arrived; }))
            break;
        arrived = false;
        if (i >= 0)
            samples.push_back(std::chrono::duration<double, std::micro>(woke - start).count());
    }
    const uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
    reader.join();
    ::close(stopFd);
    ::close(port);
    if (samples.empty())
        throw std::runtime_error("poll floor: the far write never woke the reader");
}

// Round trips of one byte; the first tenth after an open warms up.
void writeLatency(bench::Peer& peer, const FarSide& far, int rounds, std::vector<double>& samples)
{
    for (int i = -rounds / 10; i < rounds; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        const auto start = Clock::now();
        peer.send(&byte, 1);
        far.read(1, &byte);
        if (i >= 0)
            samples.push_back(microsSince(start));
    }
}

void receiveLatency(bench::Peer& peer, const FarSide& far, int rounds, std::vector<double>& samples)
{
    for (int i = -rounds / 10; i < rounds; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        const auto start = Clock::now();
        far.write(&byte, 1);
        if (!peer.receive(1, 5s))
            throw std::runtime_error(peer.name() + ": byte not received");
        if (i >= 0)
            samples.push_back(microsSince(start));
    }
}

// MiB/s from the first write until the far side has read the last byte.
double throughput(bench::Peer& peer, const FarSide& far)
{
    std::vector<uint8_t> data(ThroughputBytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + i / 977);
    const auto start = Clock::now();
    std::string failure;
    std::thread reader([&] {
        try {
            far.read(data.size(), data.data());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    peer.send(data.data(), data.size());
    reader.join();
    if (!failure.empty())
        throw std::runtime_error(peer.name() + ": " + failure);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(data.size()) / (1 << 20) / seconds;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Percent of one core used by the whole process while the port idles.
double idleCpuPercent(bench::Peer& peer, std::chrono::milliseconds duration)
{
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    peer.idle(duration);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (processCpuSeconds() - cpu) / wall * 100.0;
}

struct Row {
    std::string name;
    Latency write, receive;
    double mibPerSecond = 0, idlePercent = 0;
    double mibLowQuarter = 0, mibHighQuarter = 0; // the spread of the 1 MiB runs
};

struct Measured {
    std::vector<Row> rows;
    Latency wakeUp;   // one way
    Latency pollWake; // far write to a thread asleep in poll()
};

struct Samples {
    std::vector<double> write, receive, throughput;
    double idlePercent = 0;
};

// The stacks take turns in blocks, each opening the port anew: the machine is
// shared, and a busy spell then falls on all of them rather than on one.
Measured measureAll(const std::vector<std::unique_ptr<bench::Peer>>& peers, const FarSide& far, int rounds,
                    std::chrono::milliseconds idleTime)
{
    std::vector<Samples> samples(peers.size());
    std::vector<double> wakeUps, pollWakes;
    for (int block = 0; block < Blocks; ++block) {
        wakeUpLatency(std::max(1, rounds / Blocks), wakeUps);
        far.drain();
        pollWakeLatency(far, std::max(1, rounds / Blocks), pollWakes);
        for (size_t i = 0; i < peers.size(); ++i) {
            far.drain();
            peers[i]->open(far.slavePath());
            writeLatency(*peers[i], far, std::max(1, rounds / Blocks), samples[i].write);
            receiveLatency(*peers[i], far, std::max(1, rounds / Blocks), samples[i].receive);
            samples[i].throughput.push_back(throughput(*peers[i], far));
            if (block == Blocks - 1)
                samples[i].idlePercent = idleCpuPercent(*peers[i], idleTime);
            peers[i]->close();
        }
    }
    Measured measured;
    for (size_t i = 0; i < peers.size(); ++i) {
        auto& runs = samples[i].throughput;
        std::sort(runs.begin(), runs.end());
        measured.rows.push_back({peers[i]->name(), summarize(samples[i].write), summarize(samples[i].receive),
                                 runs[runs.size() / 2], samples[i].idlePercent, runs[runs.size() / 4],
                                 runs[runs.size() * 3 / 4]});
    }
    measured.wakeUp = summarize(std::move(wakeUps));
    measured.pollWake = summarize(std::move(pollWakes));
    return measured;
}

void printTable(const Measured& measured, int rounds, std::chrono::milliseconds idleTime)
{
    const auto& rows = measured.rows;
    std::printf("Serial stacks on one pseudo-terminal pair (%d round trips, 1 MiB x %d, %.0f s idle)\n\n", rounds,
                Blocks,
                idleTime.count() / 1000.0);
    std::printf("%-12s | %-22s | %-22s | %10s | %9s\n", "", "write -> far read (us)", "far write -> recv (us)",
                "1 MiB", "idle CPU");
    std::printf("%-12s | %10s %11s | %10s %11s | %10s | %9s\n", "stack", "median", "p99", "median", "p99", "MiB/s",
                "% core");
    std::printf("-------------+------------------------+------------------------+------------+----------\n");
    for (const auto& r : rows)
        std::printf("%-12s | %10.1f %11.1f | %10.1f %11.1f | %10.1f | %9.4f\n", r.name.c_str(), r.write.median,
                    r.write.p99, r.receive.median, r.receive.p99, r.mibPerSecond, r.idlePercent);
    std::printf("\n1 MiB runs, middle half (MiB/s):");
    for (const auto& r : rows)
        std::printf("  %s %.0f-%.0f", r.name.c_str(), r.mibLowQuarter, r.mibHighQuarter);
    std::printf("\n");
    std::printf("\nFloor: bare condition-variable wake-up of a sleeping thread, one way (%d round trips, two "
                "threads): median %.1f us, p99 %.1f us\n",
                rounds, measured.wakeUp.median, measured.wakeUp.p99);
    std::printf("Floor: far write -> a bare thread asleep in poll() on the port wakes with the byte (%d rounds): "
                "median %.1f us, p99 %.1f us\n",
                rounds, measured.pollWake.median, measured.pollWake.p99);
}

const Row& rowOf(const std::vector<Row>& rows, const std::string& name)
{
    for (const auto& r : rows)
        if (r.name == name)
            return r;
    throw std::runtime_error("no row " + name);
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// The goal: the port object costs no more than raw termios plus two bare
// wake-ups each way (the design hands every transfer to another thread, and a
// notification back), keeps 0.9 of raw throughput and idles almost free.
void printGoal(const Measured& measured)
{
    const Row& raw = rowOf(measured.rows, "raw termios");
    const Row& commx = rowOf(measured.rows, "TCommX");
    const double allowance = 2 * measured.wakeUp.median;
    const double writeLimit = raw.write.median + allowance;
    const double receiveLimit = raw.receive.median + allowance;
    const double ratio = commx.mibPerSecond / raw.mibPerSecond;
    std::printf("\nGoal for TCommX (medians; raw + two bare wake-ups = raw + %.1f us)\n", allowance);
    std::printf("  write latency <= raw + 2 wake-ups    %6.1f us vs %6.1f us    %s\n", commx.write.median,
                writeLimit, verdict(commx.write.median <= writeLimit));
    std::printf("  receive latency <= raw + 2 wake-ups  %6.1f us vs %6.1f us    %s\n", commx.receive.median,
                receiveLimit, verdict(commx.receive.median <= receiveLimit));
    std::printf("  throughput >= 0.9 of raw             %6.2f of raw            %s\n", ratio, verdict(ratio >= 0.9));
    std::printf("  idle CPU < 0.1%% of a core            %6.4f %%                %s\n", commx.idlePercent,
                verdict(commx.idlePercent < 0.1));
}

void printTargets(const Measured& measured)
{
    const auto& rows = measured.rows;
    const Row& floor = rowOf(rows, "raw+threads");
    const Row& commx = rowOf(rows, "TCommX");
    const Row& qt = rowOf(rows, "QSerialPort");
    const Row& asio = rowOf(rows, "Boost.Asio");
    const double bestWrite = std::min(qt.write.median, asio.write.median);
    const double bestReceive = std::min(qt.receive.median, asio.receive.median);
    std::printf("\nTCommX against the better peer (medians)\n");
    std::printf("  write latency <= better peer    %6.1f us vs %6.1f us        %s\n", commx.write.median, bestWrite,
                verdict(commx.write.median <= bestWrite));
    std::printf("  receive latency <= better peer  %6.1f us vs %6.1f us        %s\n", commx.receive.median,
                bestReceive, verdict(commx.receive.median <= bestReceive));
    std::printf("\nTCommX against raw+threads (the same thread hops, nothing else): write %.1f vs %.1f us, "
                "receive %.1f vs %.1f us, %.2f of its throughput\n",
                commx.write.median, floor.write.median, commx.receive.median, floor.receive.median,
                commx.mibPerSecond / floor.mibPerSecond);
    // The receive path's own hops: the receive worker wakes from poll(), then
    // hands the notification to the user-interface thread.
    std::printf("TCommX receive against the bare hops of its path (poll wake-up + one wake-up = %.1f us): %.1f us\n",
                measured.pollWake.median + measured.wakeUp.median, commx.receive.median);
    const Row& packets = rowOf(rows, "raw 2K");
    std::printf("TCommX throughput against raw in its packet size (one write() per 2048 bytes): %.2f of it\n",
                commx.mibPerSecond / packets.mibPerSecond);
}

int intArgument(int argc, char** argv, const char* flag, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // QSerialPort's notifiers need an application object
    const int rounds = intArgument(argc, argv, "--rounds", 1000);
    const auto idleTime = std::chrono::milliseconds(1000 * intArgument(argc, argv, "--idle-seconds", 5));
    try {
        FarSide far;
        std::vector<std::unique_ptr<bench::Peer>> peers;
        for (auto make : {bench::makeRawPeer, bench::makeRawPacketPeer, bench::makeHandOffPeer, bench::makeCommXPeer, bench::makeQtPeer,
                          bench::makeAsioPeer})
            peers.push_back(make());
        const auto measured = measureAll(peers, far, rounds, idleTime);
        printTable(measured, rounds, idleTime);
        printGoal(measured);
        printTargets(measured);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_serial: %s\n", e.what());
        return 1;
    }
    return 0;
}
